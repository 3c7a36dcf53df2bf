/*
 * Checks how check_status turns the answer of /login.php into a status and what to_json writes for
 * it. Each test starts a local server, makes one call and compares the exact JSON text, so field
 * order counts too. A failed query is still a successful result whose value says ok: false.
 */
#include "net/server_status.h"

#include <gtest/gtest.h>

#include "support/test_server.h"

namespace velmor::net {
namespace {

using test::TestServer;

TEST(ServerStatus, ReadsPlayersOnlineOnlyAsANonNegativeInteger) {
    struct Case {
        int status;
        std::string content_type;
        std::string body;
        std::string expected;
    };
    // A string, a fraction, a negative number or a missing key counts as 0 players with ok still
    // true. The HTTP status is not looked at: a 500 with a JSON body yields its 2 players, and a
    // body that does not parse is what makes ok false.
    const Case cases[] = {
        {200, "application/json", R"({"playersonline":37,"other":1})",
         R"({"ok":true,"players_online":37,"error":null})"},
        {200, "application/json", R"({"playersonline":"37"})",
         R"({"ok":true,"players_online":0,"error":null})"},
        {200, "application/json", R"({"playersonline":37.0})",
         R"({"ok":true,"players_online":0,"error":null})"},
        {200, "application/json", R"({"playersonline":-3})",
         R"({"ok":true,"players_online":0,"error":null})"},
        {200, "application/json", R"({"players_online":5})",
         R"({"ok":true,"players_online":0,"error":null})"},
        {200, "application/json", R"({})", R"({"ok":true,"players_online":0,"error":null})"},
        {200, "application/json", R"([37])", R"({"ok":true,"players_online":0,"error":null})"},
        {500, "text/html", R"({"playersonline":2})",
         R"({"ok":true,"players_online":2,"error":null})"},
        {500, "text/html", "<h1>Internal Server Error</h1>",
         R"({"ok":false,"players_online":0,"error":"json: error decoding response body"})"},
    };
    for (const Case& c : cases) {
        // A new server per case lets the handler capture this case by reference; it is registered
        // before the server starts.
        TestServer server;
        server.http().Post("/login.php", [&](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            response.set_content(c.body, c.content_type);
        });
        server.start();
        auto status = check_status(server.addresses(), {});
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(to_json(status.value()), c.expected) << c.body;
    }
}

TEST(ServerStatus, PostsTheCacheInfoQuery) {
    TestServer server;
    std::string body;
    std::string content_type;
    server.http().Post("/login.php",
                       [&](const httplib::Request& request, httplib::Response& response) {
                           // Copied out because the request is gone once the handler returns; the
                           // checks run after check_status has finished.
                           body = request.body;
                           content_type = request.get_header_value("Content-Type");
                           response.set_content(R"({"playersonline":1})", "application/json");
                       });
    server.start();
    ASSERT_TRUE(check_status(server.addresses(), {}).ok());
    EXPECT_EQ(body, R"({"type":"cacheinfo"})");
    EXPECT_EQ(content_type, "application/json");
}

TEST(ServerStatus, ARefusedCertificateIsThePlainSendingFailure) {
    TestServer untrusted(test::Certificate::Untrusted);
    untrusted.start();
    auto status = check_status(untrusted.addresses(), {});
    ASSERT_TRUE(status.ok());
    // The first raw string ends at its closing parenthesis and quote, so its text stops at "url
    // (". The last one needs the x delimiter because its own text contains that same pair.
    EXPECT_EQ(to_json(status.value()),
              R"({"ok":false,"players_online":0,"error":"error sending request for url ()" +
                  untrusted.url("/login.php") + R"x()"})x");
}

}  // namespace
}  // namespace velmor::net
