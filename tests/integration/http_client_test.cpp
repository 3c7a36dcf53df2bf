/*
 * Checks the HTTP client over real TLS connections to servers that run inside the test process:
 * what it sends, how it reports each kind of failure and when it gives up waiting. A TestServer
 * routes well-formed requests through httplib, while a RawTlsServer hands the connection to a
 * callback that writes the bytes itself, for answers that are odd, cut short or slow. Most tests
 * build a client that trusts the test CA, call get for a Response and then read its body; the two
 * steps fail separately, with different texts. Handlers run on server threads, so what they record
 * is read only after the answer has come or the server has ended.
 */
#include "net/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support/connect_proxy.h"
#include "support/raw_tls_server.h"
#include "support/recording_log.h"
#include "support/scoped_environment.h"
#include "support/test_server.h"
#include "support/wine.h"

namespace velmor::net {
namespace {

using test::Certificate;
using test::RawConnection;
using test::RawTlsServer;
using test::ScopedEnvironment;
using test::TestServer;

// Each client here starts from this config. A test that needs a shorter limit or a log sets that
// one field on the returned copy, so the CA file stays in place.
ClientConfig trusting_test_ca() {
    return {.ca_file = test::cert_path("ca.pem")};
}

// Hands over the client itself rather than the result that holds it. A failed build is recorded
// with EXPECT because gtest's ASSERT macros return void and do not compile in a function that
// returns a value.
HttpClient query_client(ClientConfig config = trusting_test_ca()) {
    auto client = build_query_client(config);
    EXPECT_TRUE(client.ok());
    return std::move(client).value();
}

// What a sink that keeps everything saw of a body, and how the read ended.
struct BodyRead {
    // True when the whole body was read, otherwise the error that ended the read. The two fields
    // below are filled in either case.
    HttpResult<bool> outcome;
    std::string body;
    // How many times the sink was called, which tells a body handed over in parts from one
    // delivered in a single call.
    int pieces = 0;
};

// Reads with a sink that returns true each time, so the read ends only at the end of the body or
// at a failure. What arrived before a failure is kept, and tests compare it with what the server
// had sent by then.
BodyRead read_whole(Response& response) {
    std::string body;
    int pieces = 0;
    auto outcome = response.read_body([&](std::string_view data) {
        body += data;
        ++pieces;
        return true;
    });
    // The sink holds references to these locals, so they are moved out only now that read_body has
    // returned.
    return {std::move(outcome), std::move(body), pieces};
}

// The whole body, or the failure's text.
std::string read_text_of(Response& response) {
    // A failure becomes text that equals none of the bodies expected here, so a plain comparison
    // with the expected body fails and prints the reason.
    BodyRead read = read_whole(response);
    if (!read.outcome.ok()) return "failed: " + read.outcome.error().display_text();
    return read.body;
}

TEST(HttpRequest, SendsExactlyTheAgreedHeadersAndBody) {
    TestServer server;
    httplib::Request seen;
    // The copy is made on a server thread before the answer goes out. Once post_json has returned
    // an answer, the copy is complete and the test can read it without a lock.
    server.http().Post("/login.php",
                       [&](const httplib::Request& request, httplib::Response& response) {
                           seen = request;
                           response.set_content("{}", "application/json");
                       });
    server.start();

    auto response = query_client().post_json(server.url("/login.php"), {{"type", "cacheinfo"}});
    // gtest evaluates what is streamed after a check only when the check fails, so error() is not
    // called on a good result.
    ASSERT_TRUE(response.ok()) << response.error().diagnostic_text();

    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/login.php");
    EXPECT_EQ(seen.version, "HTTP/1.1");
    EXPECT_EQ(seen.body, R"({"type":"cacheinfo"})");
    // The launcher's name, then the shell framework and TLS back-end of the build.
    EXPECT_THAT(seen.get_header_value("User-Agent"),
                testing::AnyOf("VelmorLauncher/0.1 (WebKitGTK; OpenSSL)",
                               "VelmorLauncher/0.1 (WebView2; SChannel)"));
    // The literals above pin the text itself, and this line pins it to the build's own constant.
    // With this check alone, a changed constant would go unnoticed.
    EXPECT_EQ(seen.get_header_value("User-Agent"), kUserAgent);
    EXPECT_EQ(seen.get_header_value("Accept"), "*/*");
    EXPECT_EQ(seen.get_header_value("Content-Type"), "application/json");
    // The body is 20 bytes: 6 for the quoted key, 11 for the quoted value, and the colon and two
    // braces. A space after the colon would make it 21, so this also shows that the JSON is
    // written compactly.
    EXPECT_EQ(seen.get_header_value("Content-Length"), "20");
    EXPECT_EQ(seen.get_header_value("Host"), "localhost:" + std::to_string(server.port()));
    // Nothing else: no compression offered, no cookies, no Expect round trip. WinHTTP always
    // says it keeps the connection, which HTTP/1.1 does anyway.
    for (const auto& [name, value] : seen.headers) {
        // The REMOTE_ and LOCAL_ entries were not on the wire: httplib adds them to the request's
        // headers itself, to give the addresses and ports of the two ends.
        const bool known = name == "User-Agent" || name == "Accept" || name == "Content-Type" ||
                           name == "Content-Length" || name == "Host" ||
                           (name == "Connection" && value == "Keep-Alive") ||
                           name.starts_with("REMOTE_") || name.starts_with("LOCAL_");
        EXPECT_TRUE(known) << "unexpected header " << name << ": " << value;
    }
}

TEST(HttpRequest, GetHasNoBodyHeaders) {
    TestServer server;
    httplib::Request seen;
    server.http().Get("/x", [&](const httplib::Request& request, httplib::Response& response) {
        seen = request;
        response.set_content("1", "text/plain");
    });
    server.start();
    auto response = query_client().get(server.url("/x"));
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(seen.method, "GET");
    EXPECT_FALSE(seen.has_header("Content-Type"));
    EXPECT_FALSE(seen.has_header("Content-Length"));
    // Without this header the server is not invited to compress its answer. That matters because
    // read_json does not unpack one: a gzip body fails to decode in a test below.
    EXPECT_FALSE(seen.has_header("Accept-Encoding"));
}

// Builds a whole answer by hand. `headers` is either empty or lines that each end in CRLF, because
// Content-Length follows it directly. The length is taken from the string's size, so zero bytes in
// a body count too. The answer announces that the connection closes, so a client does not send its
// next request on it.
std::string raw_answer(const std::string& status_line, const std::string& headers,
                       const std::string& body) {
    return status_line + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpResponse, StatusIsTheCallersBusinessAndJsonIsReadWhateverItsType) {
    TestServer server;
    server.http().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content(R"({"version":"1"})", "text/html");
    });
    server.start();

    // The client is a temporary that is gone by the next statement, while the body is read further
    // down. A Response therefore has to hold whatever it needs to go on reading without its
    // client.
    auto response = query_client().get(server.url("/missing"));
    // A 404 is still an ok result. A caller that minds the status asks for status_error(), and the
    // body stays readable after that.
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->status(), 404);
    EXPECT_EQ(response->status_error().display_text(),
              "HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")");
    auto body = response->read_json();
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body.value()["version"], "1");
}

// The phrase comes from the server's own status line, not from a table of standard phrases. The
// class of the code picks the wording before it: 404 is a "client error" in the test above, 503 a
// "server error" here.
TEST(HttpResponse, StatusErrorShowsAPhraseTheServerChanged) {
    RawTlsServer server([](RawConnection& connection) {
        connection.write(raw_answer("HTTP/1.1 503 Come Back Later", "", ""));
    });
    auto response = query_client().get(server.base_url() + "/busy");
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(
        response->status_error().display_text(),
        "HTTP status server error (503 Come Back Later) for url (" + server.base_url() + "/busy)");
}

// A tab inside a value is kept. One byte outside ASCII, as in X-Odd, makes the whole value come
// back as nullopt, so a caller cannot tell such a header from an absent one.
TEST(HttpResponse, HeaderTextIsCaseInsensitiveAndVisibleAsciiOnly) {
    RawTlsServer server([](RawConnection& connection) {
        connection.write(raw_answer("HTTP/1.1 200 OK",
                                    "Server: nginx/1.22\tdebian\r\nX-Odd: caf\xC3\xA9\r\n", "{}"));
    });
    auto response = query_client().get(server.base_url() + "/");
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->header_text("server"), "nginx/1.22\tdebian");
    EXPECT_EQ(response->header_text("SERVER"), "nginx/1.22\tdebian");
    EXPECT_EQ(response->header_text("x-odd"), std::nullopt);
    EXPECT_EQ(response->header_text("x-absent"), std::nullopt);
}

TEST(HttpResponse, BodiesThatAreNotJsonFailToDecode) {
    // The length is given because the data holds zero bytes: built from the pointer alone, the
    // string would stop before the first of them, after three bytes.
    const std::string gzip_of_braces(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xab\xae\x05\x00"
        "\x43\xbf\xa6\xa3\x02\x00\x00\x00",
        22);
    // All four go out labelled as gzip, and all four must give the same text. A byte order mark
    // before valid JSON is not skipped, and an empty body is not taken for an empty document.
    const std::string bodies[] = {"<html>Bad Gateway</html>", "\xEF\xBB\xBF{}", gzip_of_braces, ""};
    for (const std::string& body : bodies) {
        RawTlsServer server([&](RawConnection& connection) {
            connection.write(raw_answer("HTTP/1.1 200 OK", "Content-Encoding: gzip\r\n", body));
        });
        auto response = query_client().get(server.base_url() + "/");
        ASSERT_TRUE(response.ok());
        auto json = response->read_json();
        ASSERT_FALSE(json.ok());
        EXPECT_EQ(json.error().display_text(), "error decoding response body");
    }
}

TEST(HttpResponse, JsonPastItsLimitsFailsToDecodeSayingWhy) {
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // One array of `count` empty objects.
    auto empty_objects = [](std::size_t count) {
        // The first object is written before the loop so that commas come only between objects: a
        // count of 3 gives [{},{},{}]. A count of n takes 3n + 1 bytes.
        std::string body = "[{}";
        for (std::size_t i = 1; i < count; ++i)
            body += ",{}";
        return body + "]";
    };
    // Each empty object takes at least its own 16 bytes and its map's.
    const std::size_t past_the_memory_limit =
        kMaxJsonMemory / (sizeof(nlohmann::json) + sizeof(nlohmann::json::object_t)) + 1;
    // One body and the single cause it must fail with. The cases sit on both sides of a limit
    // where they can: 512 levels decode and 513 do not, and a string of exactly the token limit
    // decodes while one more byte fails.
    struct Case {
        std::string body;
        std::optional<std::string> cause;  // none: the body decodes
    };
    // With a 16-byte value and a 48-byte map, the memory case needs 134217728 / 64 + 1 = 2097153
    // objects. That is about 6 MiB of text, far below the body cap, so only the memory limit can
    // refuse it; a quarter as many leaves room for the array's own storage. Digits and blanks
    // count towards the token limit just as string characters do. The last string is 67108865
    // bytes with its quotes, one over the body cap, and that is the cause expected although it is
    // also too long for a token.
    const Case cases[] = {
        {nested(kMaxJsonDepth), std::nullopt},
        {nested(kMaxJsonDepth + 1), "JSON nested deeper than 512 levels"},
        {empty_objects(past_the_memory_limit / 4), std::nullopt},
        {empty_objects(past_the_memory_limit),
         "JSON would take more than 134217728 bytes once parsed"},
        {'"' + std::string(kMaxJsonToken, 'a') + '"', std::nullopt},
        {'"' + std::string(kMaxJsonToken + 1, 'a') + '"', "JSON token longer than 1048576 bytes"},
        {"[" + std::string(kMaxJsonToken + 1, '1') + "]", "JSON token longer than 1048576 bytes"},
        {"[1," + std::string(kMaxJsonToken + 1, ' ') + "2]",
         "JSON token longer than 1048576 bytes"},
        {'"' + std::string(kMaxJsonBody - 1, 'a') + '"', "body longer than 67108864 bytes"},
    };
    // Not the query client: under a sanitizer 64 MiB can take longer than its time limit.
    auto client = build_download_client(trusting_test_ca());
    ASSERT_TRUE(client.ok());
    for (const Case& c : cases) {
        RawTlsServer server([&](RawConnection& connection) {
            connection.write(raw_answer("HTTP/1.1 200 OK", "", c.body));
        });
        auto response = client->get(server.base_url() + "/");
        ASSERT_TRUE(response.ok());
        auto json = response->read_json();
        if (!c.cause) {
            EXPECT_TRUE(json.ok()) << json.error().diagnostic_text();
            continue;
        }
        ASSERT_FALSE(json.ok());
        EXPECT_EQ(json.error().display_text(), "error decoding response body");
        // The whole list is compared, so a second cause beside the expected one would fail the
        // test as well.
        EXPECT_EQ(json.error().causes, std::vector<std::string>{*c.cause});
    }
}

// The proxy's answer to CONNECT comes first, with a status and headers of its own.
TEST(HttpProxy, StatusAndHeadersAreTheServersNotTheProxys) {
    TestServer server;
    server.http().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_header("Server", "origin");
        response.set_content(R"({"from":"origin"})", "application/json");
    });
    server.start();
    test::ConnectProxy proxy;
    // The proxy is started first because its URL goes into the variable. The environment is set
    // before the client is built and stays set until the test ends, so it holds for the request as
    // well.
    const ScopedEnvironment environment({{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", ""}});

    auto response = query_client().get(server.url("/missing"));
    ASSERT_TRUE(response.ok()) << response.error().diagnostic_text();
    // Checked before the Wine skip below, so that even there the test shows the request went
    // through the proxy, which is asked for the host and port only.
    EXPECT_EQ(proxy.tunnels(),
              std::vector<std::string>{"localhost:" + std::to_string(server.port())});
    if (test::running_under_wine()) {
        GTEST_SKIP() << "Wine's WinHTTP sends the absolute URL through the tunnel "
                        "(GET https://host/path), which the test server does not route";
    }
    EXPECT_EQ(response->status(), 404);
    EXPECT_EQ(response->header_text("server"), "origin");
    auto body = response->read_json();
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body.value(), nlohmann::json({{"from", "origin"}}));
}

// Nothing listens on the port, so the connection fails before any TLS exchange. The display text
// has the same form as for a bad certificate, which leaves is_tls_failure to tell the two apart;
// here it has to say no.
TEST(HttpFailure, RefusedConnectionIsASendingFailureNamingTheUrl) {
    const std::string url = "https://127.0.0.1:" + std::to_string(test::unused_port()) + "/x";
    auto response = query_client().get(url);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind, ErrorKind::Request);
    EXPECT_EQ(response.error().display_text(), "error sending request for url (" + url + ")");
    EXPECT_FALSE(is_tls_failure(response.error()));
}

TEST(HttpFailure, UntrustedCertificateIsATlsFailureThatTheDisplayTextHides) {
    TestServer server(Certificate::Untrusted);
    server.http().Get("/x", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server.start();
    auto response = query_client().get(server.url("/x"));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().display_text(),
              "error sending request for url (" + server.url("/x") + ")");
    // The display text just checked does not mention the certificate. A caller that wants to
    // explain the failure has to ask is_tls_failure, and the details are in diagnostic_text().
    EXPECT_TRUE(is_tls_failure(response.error())) << response.error().diagnostic_text();
}

// The first URL does not parse; the second does, but its scheme is not one the client sends to.
// Both are refused as builder errors, and the first failure leaves the client usable for the
// second call.
TEST(HttpFailure, UrlsThatCannotBeSentAreBuilderErrors) {
    auto client = query_client();
    auto unparsable = client.get("not a url");
    ASSERT_FALSE(unparsable.ok());
    EXPECT_EQ(unparsable.error().display_text(), "builder error");
    auto local_file = client.get("file:///etc/passwd");
    ASSERT_FALSE(local_file.ok());
    EXPECT_EQ(local_file.error().kind, ErrorKind::Builder);
}

// Gives each test a server with a countdown of redirects: /hop/2 leads to /hop/1, then to /hop/0,
// which answers with JSON. The number in the path is therefore the number of redirects a client
// has to follow. The routes are added before start(), and the handlers ask the server for its URL
// only when a request comes in.
class Redirects : public testing::Test {
protected:
    void SetUp() override {
        // /hop/N redirects to /hop/N-1; /hop/0 answers.
        server.http().Get(
            R"(/hop/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
                const int left = std::stoi(request.matches[1]);
                if (left == 0) {
                    response.set_content(R"({"arrived":true})", "application/json");
                } else {
                    response.set_redirect(server.url("/hop/" + std::to_string(left - 1)), 302);
                }
            });
        server.http().Get(
            "/downgrade", [this](const httplib::Request&, httplib::Response& response) {
                // Same host and port, and a path that would answer over https, so the scheme is
                // the only thing wrong with this target.
                response.set_redirect(
                    "http://localhost:" + std::to_string(server.port()) + "/hop/0", 301);
            });
        server.start();
    }
    TestServer server;
};

// From /hop/10 the tenth redirect lands on /hop/0, and url() gives that final address rather than
// the one asked for. From /hop/11 ten redirects only reach /hop/1, and the next one is refused.
// The check of the text stops at the scheme, so it does not settle which hop the error names.
TEST_F(Redirects, TenAreFollowedTheEleventhFails) {
    auto ten = query_client().get(server.url("/hop/10"));
    ASSERT_TRUE(ten.ok()) << ten.error().diagnostic_text();
    EXPECT_EQ(ten->status(), 200);
    EXPECT_EQ(ten->url(), server.url("/hop/0"));

    auto eleven = query_client().get(server.url("/hop/11"));
    ASSERT_FALSE(eleven.ok());
    EXPECT_EQ(eleven.error().kind, ErrorKind::Redirect);
    EXPECT_TRUE(
        eleven.error().display_text().starts_with("error following redirect for url (https://"))
        << eleven.error().display_text();
}

TEST_F(Redirects, HttpsIsNeverDowngradedToHttp) {
    auto response = query_client().get(server.url("/downgrade"));
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind, ErrorKind::Redirect);
    // The error names the URL that answered with the redirect, not the http target it pointed to.
    EXPECT_EQ(response.error().display_text(),
              "error following redirect for url (" + server.url("/downgrade") + ")");
}

// A request head without its Range line, and that line's value ("" when there is none).
struct SplitHead {
    std::string without_range;
    std::string range;
};

// Searching from the CRLF before the name matches a whole header line, so the end of
// "Content-Range: " is not taken for it. The name must be spelled exactly "Range". The search for
// the line's end starts past that first CRLF, at + 2, or it would find it again. "GET /x
// HTTP/1.1\r\nRange: bytes=0-99\r\nHost: h\r\n\r\n" gives the range "bytes=0-99" and the same head
// without that line; the CRLF that ended it now ends the line before.
SplitHead split_range(const std::string& head) {
    const std::string line = "\r\nRange: ";
    const size_t at = head.find(line);
    if (at == std::string::npos) return {head, ""};
    const size_t end = head.find("\r\n", at + 2);
    return {head.substr(0, at) + head.substr(end),
            head.substr(at + line.size(), end - at - line.size())};
}

TEST(RangedGet, AsksForExactlyTheRangeAndHandsBackWhatTheServerAnswered) {
    struct Case {
        std::uint64_t first;
        // Inclusive, as in the header: 0 to 99 is 100 bytes.
        std::uint64_t last;
        int status;
        std::string content_range;  // empty: none sent
        std::size_t body_size;
    };
    // In the 206 cases the body size is last - first + 1: 4294971391 - 4294967296 + 1 = 4096. The
    // large offset is exactly 2 to the power 32, which cut to 32 bits would be 0.
    const Case cases[] = {
        {0, 99, 206, "bytes 0-99/1000", 100},
        // Past 32 bits: a narrowed offset would ask for the start of the file.
        {4294967296, 4294971391, 206, "bytes 4294967296-4294971391/8589934592", 4096},
        // A server that ignores ranges sends the whole body: an answer, not a failure.
        {0, 99, 200, "", 1000},
    };
    for (const Case& c : cases) {
        const std::string range = "bytes=" + std::to_string(c.first) + "-" + std::to_string(c.last);
        const std::string status = std::to_string(c.status);
        SCOPED_TRACE(range + " answered " + status);
        const std::string body(c.body_size, 'x');
        std::vector<std::string> heads;  // the server's thread writes them, read once it ended
        auto log = std::make_shared<test::RecordingLog>();
        {
            // The inner block ends the server before `heads` is read below, so its thread can no
            // longer be writing to the vector.
            RawTlsServer server([&](RawConnection& connection) {
                heads.push_back(connection.request());
                const std::string header =
                    c.content_range.empty() ? "" : "Content-Range: " + c.content_range + "\r\n";
                connection.write(raw_answer("HTTP/1.1 " + status + " Answer", header, body));
            });
            ClientConfig config = trusting_test_ca();
            config.log = log;
            auto client = query_client(config);
            const std::string url = server.base_url() + "/client.bin";
            // The plain request goes first, through the same client, as the reference for the
            // ranged one. Each answer closes its connection, so the handler runs once for each
            // request and `heads` holds the plain head first, then the ranged one.
            auto plain = client.get(url);
            ASSERT_TRUE(plain.ok()) << plain.error().diagnostic_text();
            EXPECT_EQ(read_text_of(plain.value()), body);

            auto ranged = client.get_ranges(url, std::array{ByteRange{c.first, c.last}});
            ASSERT_TRUE(ranged.ok()) << ranged.error().diagnostic_text();
            EXPECT_EQ(ranged->status(), c.status);
            EXPECT_EQ(ranged->header_text("content-range"),
                      c.content_range.empty() ? std::nullopt : std::optional(c.content_range));
            EXPECT_EQ(read_text_of(ranged.value()), body);
            // One entry for each request, in order. The range stands between the URL and the
            // status, and a plain GET leaves it out.
            EXPECT_EQ(log->entries(),
                      (std::vector<std::string>{"http GET " + url + ": " + status,
                                                "http GET " + url + " " + range + ": " + status}));
        }
        ASSERT_EQ(heads.size(), 2u);
        const SplitHead plain = split_range(heads[0]);
        const SplitHead ranged = split_range(heads[1]);
        EXPECT_EQ(plain.range, "");
        EXPECT_EQ(ranged.range, range);
        // Otherwise the very request a plain GET sends.
        EXPECT_EQ(ranged.without_range, plain.without_range);
    }
}

// The client builds a second request to follow the redirect, and the range has to be put on that
// one too. If it were dropped, a real server would answer with the whole file instead of the part
// asked for.
TEST(RangedGet, KeepsTheRangeAcrossARedirect) {
    std::vector<std::string> heads;  // the server's thread writes them, read once it ended
    {
        RawTlsServer server([&](RawConnection& connection) {
            heads.push_back(connection.request());
            connection.write(connection.request().starts_with("GET /moved ")
                                 ? raw_answer("HTTP/1.1 302 Found", "Location: /client.bin\r\n", "")
                                 : raw_answer("HTTP/1.1 206 Partial Content",
                                              "Content-Range: bytes 0-99/1000\r\n",
                                              std::string(100, 'x')));
        });
        auto response =
            query_client().get_ranges(server.base_url() + "/moved", std::array{ByteRange{0, 99}});
        ASSERT_TRUE(response.ok()) << response.error().diagnostic_text();
        EXPECT_EQ(response->status(), 206);
        EXPECT_EQ(response->url(), server.base_url() + "/client.bin");
        EXPECT_EQ(read_text_of(response.value()), std::string(100, 'x'));
    }
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(split_range(heads[0]).range, "bytes=0-99");
    EXPECT_EQ(split_range(heads[1]).range, "bytes=0-99");
}

// The 300 ms limit runs out well before the servers' 900 ms of silence. Which step reports it
// depends on how far the answer got: with no head, get itself fails; with a head and 4 of the 10
// announced bytes, get succeeds and read_json fails. That second failure is a body error, not a
// decoding error, although the JSON is incomplete.
TEST(QueryTimeLimit, CoversWaitingForTheAnswerAndReadingTheBody) {
    ClientConfig short_limit = trusting_test_ca();
    short_limit.query_time_limit = std::chrono::milliseconds(300);

    RawTlsServer silent(
        [](RawConnection&) { std::this_thread::sleep_for(std::chrono::milliseconds(900)); });
    auto no_answer = query_client(short_limit).get(silent.base_url() + "/x");
    ASSERT_FALSE(no_answer.ok());
    EXPECT_EQ(no_answer.error().display_text(),
              "error sending request for url (" + silent.base_url() + "/x)");

    RawTlsServer stalling([](RawConnection& connection) {
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\"");
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
    });
    auto started = query_client(short_limit).get(stalling.base_url() + "/x");
    ASSERT_TRUE(started.ok());
    auto body = started->read_json();
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().display_text(), "request or response body error");
}

// Writes `text` two bytes a second, then `rest` at once; stops early once the client has gone
// or `over` is set, so that a server whose client gave up ends soon.
void drip(RawConnection& connection, const std::string& text, const std::atomic<bool>& over,
          const std::string& rest = "") {
    for (std::size_t at = 0; at < text.size() && !over; ++at) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Without this return the loop would go on sleeping for a client that has left, unless
        // `over` is set: 100,000 bytes at half a second each are nearly 14 hours.
        if (!connection.write(text.substr(at, 1))) return;
    }
    if (!over) connection.write(rest);
}

// A head of `lines` header lines of 40 bytes each after the status line, then an empty body.
std::string long_head(int lines) {
    // Numbering from 100 keeps three digits, which holds the lines at 40 bytes: 7 for "X-Drip-", 3
    // for the number, 2 for the colon and space, 26 for the value and 2 for CRLF. With 17 bytes
    // for the status line and 21 at the end, 4 lines make 198 bytes and 120 lines make 4838.
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < lines; ++i)
        head += "X-Drip-" + std::to_string(100 + i) + ": " + std::string(26, 'a') + "\r\n";
    return head + "Content-Length: 0\r\n\r\n";
}

using SteadyClock = std::chrono::steady_clock;

// How long a request took to fail, and its failure.
struct TimedFailure {
    std::chrono::milliseconds elapsed{};
    // Empty when the request succeeded, so callers check it before using it.
    std::optional<ClientError> error;
};

// Times get alone, which returns once the head has come; reading a body is not included. The error
// is copied out because the response ends with this function.
TimedFailure timed_get(HttpClient& client, const std::string& url) {
    const auto started = SteadyClock::now();
    auto response = client.get(url);
    TimedFailure timed;
    timed.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
    if (!response) timed.error = response.error();
    return timed;
}

// The query client's limit covers the head too: a head that drips (its 120 lines would take some
// 40 minutes at two bytes a second) or one that never ends fails like a silent server, with the
// real 15 s limit. Both run at once; the bound is generous (before: 131.7 s and 239 s under Wine).
TEST(QueryTimeLimit, CoversAHeadThatDripsOrNeverEnds) {
    // Declared before the servers so that it is destroyed after them: their threads read it by
    // reference.
    std::atomic<bool> over{false};
    RawTlsServer dripping(
        [&](RawConnection& connection) { drip(connection, long_head(120), over); });
    RawTlsServer endless([&](RawConnection& connection) {
        drip(connection, "HTTP/1.1 200 OK\r\nX-Endless: " + std::string(100'000, 'a'), over);
    });
    // The async policy starts a thread at once. With the default policy the work could be put off
    // until get(), and the two limits would then run one after the other.
    auto dripped = std::async(std::launch::async, [&] {
        HttpClient client = query_client();
        return timed_get(client, dripping.base_url() + "/x");
    });
    auto never_ended = std::async(std::launch::async, [&] {
        HttpClient client = query_client();
        return timed_get(client, endless.base_url() + "/x");
    });
    const TimedFailure first = dripped.get();
    const TimedFailure second = never_ended.get();
    // Set only once both requests have ended, because a drip that stopped earlier would make them
    // fail for another reason than the time limit. It also comes before the checks: a failed
    // ASSERT leaves the test, and the servers should not still be dripping then.
    over = true;
    for (const auto& [name, timed, url] :
         {std::tuple{"dripping head", first, dripping.base_url()},
          std::tuple{"endless head", second, endless.base_url()}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(timed.error.has_value());
        EXPECT_EQ(timed.error->display_text(), "error sending request for url (" + url + "/x)");
        EXPECT_LT(timed.elapsed, std::chrono::seconds(40)) << timed.error->diagnostic_text();
    }
}

// The download client's minimum rate covers the head too: a head dripping two bytes a second
// (200 bytes, 100 s, then a body) fails as a sending failure within a few windows of 2 s (before:
// under Wine the rule began only once the head had come).
TEST(DownloadStallLimit, CoversAHeadThatDrips) {
    ClientConfig short_window = trusting_test_ca();
    short_window.download_stall_window = std::chrono::seconds(2);
    auto client = build_download_client(short_window);
    ASSERT_TRUE(client.ok());
    std::atomic<bool> over{false};
    RawTlsServer dripping(
        [&](RawConnection& connection) { drip(connection, long_head(4), over, ""); });
    const TimedFailure timed = timed_get(client.value(), dripping.base_url() + "/x");
    over = true;
    ASSERT_TRUE(timed.error.has_value())
        << "the head was read after " << timed.elapsed.count() << " ms";
    EXPECT_EQ(timed.error->display_text(),
              "error sending request for url (" + dripping.base_url() + "/x)");
    // The display text is shared with other sending failures, so this is what shows that the
    // minimum rate ended the request.
    EXPECT_NE(timed.error->diagnostic_text().find("too slow"), std::string::npos)
        << timed.error->diagnostic_text();
    // At two bytes a second the head alone would take about 99 s, so a failure within 30 s cannot
    // come from the server having finished.
    EXPECT_LT(timed.elapsed, std::chrono::seconds(30)) << timed.error->diagnostic_text();
}

// Four servers face one client with a 2 s window: one that sends nothing, one that stops in
// mid-body, one that crawls below the minimum rate and one that is slow but above it. The first
// three must fail and the last must succeed, since a limit that simply cut long transfers would
// pass the first three.
TEST(DownloadStallLimit, EndsATransferThatStopsOrCrawlsButNeverASlowOneThatMoves) {
    ClientConfig short_window = trusting_test_ca();
    // libcurl measures the speed over the last few seconds, so a stall shows a little after
    // the window: the silences below are long enough for that.
    short_window.download_stall_window = std::chrono::seconds(2);
    auto client = build_download_client(short_window);
    ASSERT_TRUE(client.ok());

    RawTlsServer silent_before_answer(
        [](RawConnection&) { std::this_thread::sleep_for(std::chrono::seconds(12)); });
    auto unanswered = client->get(silent_before_answer.base_url() + "/x");
    ASSERT_FALSE(unanswered.ok());
    EXPECT_EQ(unanswered.error().display_text(),
              "error sending request for url (" + silent_before_answer.base_url() + "/x)");

    RawTlsServer stops_mid_body([](RawConnection& connection) {
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part");
        std::this_thread::sleep_for(std::chrono::seconds(12));
    });
    auto stopped = client->get(stops_mid_body.base_url() + "/x");
    ASSERT_TRUE(stopped.ok()) << stopped.error().diagnostic_text();
    BodyRead cut = read_whole(stopped.value());
    ASSERT_FALSE(cut.outcome.ok());
    // What came before the stall was still handed to the sink, so a caller has to expect part of a
    // body ahead of an error.
    EXPECT_EQ(cut.body, "first part");
    EXPECT_EQ(cut.outcome.error().display_text(), "request or response body error");
    EXPECT_NE(cut.outcome.error().diagnostic_text().find("too slow"), std::string::npos)
        << cut.outcome.error().diagnostic_text();

    // Two bytes a second: it moves, but would take days to end.
    RawTlsServer crawls([](RawConnection& connection) {
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
        for (int i = 0; i < 24; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            connection.write("x");
        }
    });
    auto crawling = client->get(crawls.base_url() + "/x");
    ASSERT_TRUE(crawling.ok()) << crawling.error().diagnostic_text();
    BodyRead crawled = read_whole(crawling.value());
    ASSERT_FALSE(crawled.outcome.ok());
    // The server sends 24 bytes over 12 s. Fewer than 24 here means the client gave up while bytes
    // were still arriving, not after they had stopped.
    EXPECT_LT(crawled.body.size(), 24u);
    EXPECT_EQ(crawled.outcome.error().display_text(), "request or response body error");
    EXPECT_NE(crawled.outcome.error().diagnostic_text().find("too slow"), std::string::npos)
        << crawled.outcome.error().diagnostic_text();

    // 10 KiB a second for four seconds, twice the window: slow, but moving, forty times the
    // minimum rate.
    RawTlsServer trickles([](RawConnection& connection) {
        // The announced length matches what is sent, 20 pieces of 2048 bytes, because a shortfall
        // would be a body error of its own.
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 40960\r\n\r\n");
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            connection.write(std::string(2048, 'x'));
        }
    });
    auto slow = client->get(trickles.base_url() + "/x");
    ASSERT_TRUE(slow.ok()) << slow.error().diagnostic_text();
    BodyRead trickled = read_whole(slow.value());
    ASSERT_TRUE(trickled.outcome.ok()) << trickled.outcome.error().diagnostic_text();
    EXPECT_EQ(trickled.body, std::string(40960, 'x'));
}

// The bytes repeat every 251 positions, a prime, so the pattern does not line up with buffers
// whose size is a power of two. A piece lost, doubled or swapped then changes the content and not
// just its length. The 7 extra bytes leave a last piece that does not fill such a buffer.
TEST(ChunkedBody, DeliversEveryByteInOrder) {
    std::string payload(5 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 31 % 251);
    TestServer server;
    server.http().Get("/big", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(payload, "application/octet-stream");
    });
    server.start();

    auto client = build_download_client(trusting_test_ca());
    ASSERT_TRUE(client.ok());
    auto response = client->get(server.url("/big"));
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->content_length(), payload.size());
    BodyRead read = read_whole(response.value());
    ASSERT_TRUE(read.outcome.ok());
    EXPECT_TRUE(read.outcome.value());
    EXPECT_GT(read.pieces, 1);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 5 MiB each.
    EXPECT_TRUE(read.body == payload);
}

// One byte of the 100 announced is missing when the handler returns. The client has to report that
// as an error and not as the end of the body, or a truncated download would pass for a complete
// one; the 99 bytes still reach the sink.
TEST(ChunkedBody, ABodyCutShortIsABodyError) {
    RawTlsServer server([](RawConnection& connection) {
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(99, 'x'));
    });
    auto client = build_download_client(trusting_test_ca());
    ASSERT_TRUE(client.ok());
    auto response = client->get(server.base_url() + "/x");
    ASSERT_TRUE(response.ok());
    BodyRead read = read_whole(response.value());
    ASSERT_FALSE(read.outcome.ok()) << "end reported for a short body";
    EXPECT_EQ(read.outcome.error().display_text(), "request or response body error");
    EXPECT_EQ(read.body, std::string(99, 'x'));
}

TEST(Connections, OneClientReusesItsConnectionTwoClientsDoNot) {
    if (test::running_under_wine()) {
        GTEST_SKIP() << "Wine's WinHTTP keeps one pool of connections for every session";
    }
    TestServer server;
    std::vector<int> ports;
    // Handlers for different connections may run on different server threads. The checks below
    // read the vector without the lock, because all four answers have been read by then.
    std::mutex mutex;
    server.http().Get("/f", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        ports.push_back(request.remote_port);
        response.set_content("data", "application/octet-stream");
    });
    server.start();

    // The body is read to its end and the response destroyed before the next request, which leaves
    // the connection free to be used again. A response still open would force the client to open
    // another one.
    auto drain = [](Response response) { (void)read_whole(response); };
    auto downloads = build_download_client(trusting_test_ca());
    ASSERT_TRUE(downloads.ok());
    for (int i = 0; i < 3; ++i)
        drain(std::move(downloads->get(server.url("/f"))).value());
    // The first client is still alive here and can keep its connection open, so the system does
    // not give its port to the second client by chance.
    auto other = build_download_client(trusting_test_ca());
    ASSERT_TRUE(other.ok());
    drain(std::move(other->get(server.url("/f"))).value());

    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0], ports[1]);
    EXPECT_EQ(ports[1], ports[2]);
    EXPECT_NE(ports[2], ports[3]);
}

TEST(Connections, LiveResponsesOfOneClientEachSeeTheirOwnEnd) {
    // The first body is sent only once the second request arrived, and the second body only after
    // it: the first response ends while the client works for the second.
    std::promise<void> second_asked;
    // Set inside the provider, which sends its full 5 bytes in one call and so is not called
    // again; setting a promise twice would throw. The waits on both futures are limited to
    // kPatience, so a client that does not send the second request ends in a failed check and not
    // in a server stuck for good.
    std::promise<void> first_sent;
    std::shared_future<void> second_asked_seen = second_asked.get_future().share();
    std::shared_future<void> first_sent_seen = first_sent.get_future().share();
    constexpr std::chrono::seconds kPatience{10};
    TestServer server;
    server.http().Get("/first", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(5, "text/plain",
                                      [&](size_t, size_t, httplib::DataSink& sink) {
                                          second_asked_seen.wait_for(kPatience);
                                          sink.write("first", 5);
                                          first_sent.set_value();
                                          return true;
                                      });
    });
    server.http().Get("/second", [&](const httplib::Request&, httplib::Response& response) {
        second_asked.set_value();
        response.set_content_provider(6, "text/plain",
                                      [&](size_t, size_t, httplib::DataSink& sink) {
                                          first_sent_seen.wait_for(kPatience);
                                          sink.write("second", 6);
                                          return true;
                                      });
    });
    server.start();

    auto client = build_download_client(trusting_test_ca());
    ASSERT_TRUE(client.ok());
    // Returns once the head is in, while the body is still held back. A get that waited for the
    // body would keep the second request from being sent, and that request is what releases the
    // first body.
    auto first = client->get(server.url("/first"));
    ASSERT_TRUE(first.ok()) << first.error().diagnostic_text();
    auto second = client->get(server.url("/second"));
    ASSERT_TRUE(second.ok()) << second.error().diagnostic_text();

    auto reading = std::async(std::launch::async, [&] {
        // Read in a statement of its own because the order in which a call's arguments are
        // evaluated is not fixed. The second body has to be read first: the first one then ends
        // while nobody is reading it, and its response must still see that end afterwards.
        std::string second_body = read_text_of(second.value());
        return std::pair(std::move(second_body), read_text_of(first.value()));
    });
    if (reading.wait_for(kPatience) != std::future_status::ready) {
        ADD_FAILURE() << "a response never saw the end of its body";
        // The reader still uses this test's client and server: end here rather than hang.
        std::fflush(stdout);
        // Returning would block, because the destructor of a future from std::async waits for its
        // thread. _Exit runs no destructors and need not flush streams, hence the fflush before
        // it, which keeps the failure message from being lost.
        std::_Exit(EXIT_FAILURE);
    }
    const auto [second_body, first_body] = reading.get();
    EXPECT_EQ(second_body, "second");
    EXPECT_EQ(first_body, "first");
}

}  // namespace
}  // namespace velmor::net
