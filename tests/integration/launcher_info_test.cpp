/*
 * Runs fetch_launcher_info against local TLS servers and checks the record it builds, often
 * through to_json so that a whole result is compared as one string. Replies that a normal HTTP
 * server can give come from LauncherRecordServer; those that need exact header bytes are written
 * by hand through RawTlsServer. In every case the fetch itself must succeed, since a bad body or a
 * failed connection is reported inside the record, in ok and error. The server member tells two
 * absences apart: "?" when a response came without a usable Server header, "-" when no response
 * came.
 */
#include "net/launcher_info.h"

#include <gtest/gtest.h>

#include "support/raw_tls_server.h"
#include "support/test_server.h"

namespace velmor::net {
namespace {

using test::TestServer;

// Serves one launcher record with the given status and content type.
class LauncherRecordServer {
public:
    // The handler captures body, status and type by value, because it runs on later requests,
    // after the constructor's parameters are gone. The route is registered before the server
    // starts, so no request can find it absent.
    LauncherRecordServer(std::string body, int status = 200,
                         std::string type = "application/json") {
        server.http().Get("/client/files/launcher.json",
                          [=](const httplib::Request&, httplib::Response& response) {
                              response.status = status;
                              response.set_content(body, type);
                          });
        server.start();
    }
    TestServer server;
};

TEST(LauncherInfo, ReadsTheRecordMembersByType) {
    const std::string hash64 = "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    struct Case {
        std::string body;
        std::string expected;
    };
    // A member of the wrong type falls back to its default without failing the record, and so does
    // a body that is an array or a bare string. Size takes only unsigned 64-bit integers:
    // 18446744073709551615 is kept, one more gives 0, and so does 1e3, though its value is whole.
    // The hash is cut to 12 characters, not bytes: of the 13 accented and wide ones the last is
    // dropped, leaving 25 bytes of UTF-8.
    const Case cases[] = {
        {R"({"version":"3.0.1","size":1048576,"hash":")" + hash64 + R"(","url":"https://x/l.exe"})",
         R"({"ok":true,"version":"3.0.1","size":1048576,"hash":"ABCDEF012345","server":"?","error":null})"},
        {R"({"version":3,"size":"12","hash":"abcde"})",
         R"({"ok":true,"version":"?","size":0,"hash":"abcde","server":"?","error":null})"},
        {R"({"size":18446744073709551615})",
         R"({"ok":true,"version":"?","size":18446744073709551615,"hash":"","server":"?","error":null})"},
        {R"({"size":18446744073709551616})",
         R"({"ok":true,"version":"?","size":0,"hash":"","server":"?","error":null})"},
        {R"({"size":1.5})",
         R"({"ok":true,"version":"?","size":0,"hash":"","server":"?","error":null})"},
        {R"({"size":-1})",
         R"({"ok":true,"version":"?","size":0,"hash":"","server":"?","error":null})"},
        {R"({"size":1e3})",
         R"({"ok":true,"version":"?","size":0,"hash":"","server":"?","error":null})"},
        {R"({"size":0})",
         R"({"ok":true,"version":"?","size":0,"hash":"","server":"?","error":null})"},
        {R"({"hash":"ãõçéíóúâêôà€𝄞"})",
         R"({"ok":true,"version":"?","size":0,"hash":"ãõçéíóúâêôà€","server":"?","error":null})"},
        {R"([1,2,3])", R"({"ok":true,"version":"?","size":0,"hash":"","server":"?","error":null})"},
        {R"("3.0.0")", R"({"ok":true,"version":"?","size":0,"hash":"","server":"?","error":null})"},
    };
    for (const Case& c : cases) {
        LauncherRecordServer server(c.body);
        auto info = fetch_launcher_info(server.server.addresses(), {});
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(to_json(info.value()), c.expected) << c.body;
    }
}

TEST(LauncherInfo, ErrorStatusesWithJsonStillCount) {
    // The status does not decide ok: a body that parses as JSON is enough, even with 404 or 500.
    for (int status : {404, 500}) {
        LauncherRecordServer server(R"({"version":"9"})", status);
        auto info = fetch_launcher_info(server.server.addresses(), {});
        ASSERT_TRUE(info.ok());
        EXPECT_TRUE(info->ok) << status;
        EXPECT_EQ(info->version, "9");
    }
}

TEST(LauncherInfo, ABodyThatIsNotJsonKeepsTheServerHeader) {
    test::RawTlsServer server([](test::RawConnection& connection) {
        const std::string page = "<html>502 Bad Gateway</html>";
        // Content-Length is computed from the page so that the body arrives complete and the
        // failure comes from parsing it, not from a short read.
        connection.write("HTTP/1.1 502 Bad Gateway\r\nServer: nginx\r\nContent-Length: " +
                         std::to_string(page.size()) + "\r\n\r\n" + page);
    });
    ServerAddresses addresses{server.base_url(), "", test::cert_path("ca.pem")};
    auto info = fetch_launcher_info(addresses, {});
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(
        to_json(info.value()),
        R"({"ok":false,"version":"?","size":0,"hash":"","server":"nginx","error":"json: error decoding response body"})");
}

TEST(LauncherInfo, ServerHeaderOutsideVisibleAsciiCountsAsAbsent) {
    test::RawTlsServer server([](test::RawConnection& connection) {
        // C3 A9 is é in UTF-8, two bytes outside ASCII. The body {} is valid JSON, so only the
        // header is lost and ok stays true.
        connection.write("HTTP/1.1 200 OK\r\nServer: caf\xC3\xA9\r\nContent-Length: 2\r\n\r\n{}");
    });
    auto info = fetch_launcher_info({server.base_url(), "", test::cert_path("ca.pem")}, {});
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->server, "?");
    EXPECT_TRUE(info->ok);
}

TEST(LauncherInfo, NoResponseGivesDashAndOnlyTlsFailuresArePrefixed) {
    const std::string refused_base = "https://127.0.0.1:" + std::to_string(test::unused_port());
    auto refused = fetch_launcher_info({refused_base, "", test::cert_path("ca.pem")}, {});
    ASSERT_TRUE(refused.ok());
    // The first raw literal ends right after "url (", as the next parenthesis and quote close it.
    // The last one needs the x delimiter because its own text holds a parenthesis followed by a
    // quote.
    EXPECT_EQ(
        to_json(refused.value()),
        R"({"ok":false,"version":"?","size":0,"hash":"","server":"-","error":"error sending request for url ()" +
            refused_base + R"x(/client/files/launcher.json)"})x");

    // Here a server does listen, but its certificate fails verification, so the request ends
    // before any HTTP response and the error gains the "CERT/TLS: " prefix that the refused
    // connection lacks.
    TestServer untrusted(test::Certificate::Untrusted);
    untrusted.start();
    auto tls = fetch_launcher_info(untrusted.addresses(), {});
    ASSERT_TRUE(tls.ok());
    EXPECT_FALSE(tls->ok);
    EXPECT_EQ(tls->server, "-");
    EXPECT_EQ(tls->error, "CERT/TLS: error sending request for url (" +
                              untrusted.url("/client/files/launcher.json") + ")");
}

}  // namespace
}  // namespace velmor::net
