// The report's portable rules: its bound, its text always UTF-8, the end of the log it keeps,
// its default name, and a proxy's user and password never shown.
#include <gtest/gtest.h>

#include "base/text.h"
#include "diagnose/report_text.h"
#include "diagnose/server_route.h"
#include "support/fake_environment.h"

namespace velmor::diagnose {
namespace {

TEST(ReportText, StaysWithinItsBoundCutAtALineAndSaysSo) {
    ReportText report;
    report.heading("Registro");
    // Lines of two-byte characters, so that a cut by bytes alone would split one.
    const std::string line(999, 'a');
    for (int i = 0; i < 600; ++i)
        report.line(line + "\xC3\xA9");
    const std::string text = report.finish();
    EXPECT_LE(text.size(), kMaxReportBytes);
    EXPECT_GT(text.size(), kMaxReportBytes - 2000);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_TRUE(text.ends_with("[relatório cortado aqui: passou de 256 KiB]\n"));
    EXPECT_EQ(text.find("a\n"), std::string::npos) << "a line was cut in its middle";
}

TEST(ReportText, KeepsAShortReportWholeAndReplacesBytesThatAreNotUtf8) {
    ReportText report;
    report.heading("Pasta do jogo");
    report.line("vers\xE3o \xC3\xA9 \xF0\x9F\x8E\xAE \xC3");
    EXPECT_EQ(report.finish(),
              "== Pasta do jogo ==\nvers\xEF\xBF\xBDo \xC3\xA9 \xF0\x9F\x8E\xAE \xEF\xBF\xBD\n");
}

TEST(LogTail, KeepsTheLastLinesWithinBothLimits) {
    struct Case {
        std::string log;
        std::size_t lines;
        std::size_t bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"", 200, 100, ""},
        {"a\nb\nc\n", 2, 100, "b\nc\n"},
        {"a\nb\nc\n", 200, 100, "a\nb\nc\n"},
        {"a\nb\nc", 2, 100, "b\nc"},
        {"one\ntwo\nthree\n", 200, 10, "two\nthree\n"},
        {"one\ntwo\nthree\n", 200, 9, "three\n"},
        {"one\ntwo\nthree\n", 200, 5, ""},
        {"\n\n\n", 2, 100, "\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(log_tail(c.log, c.lines, c.bytes), c.expected) << c.log;
}

TEST(ReportName, IsTheUtcMomentInDigits) {
    // 2027-01-05T01:02:03Z
    const std::chrono::system_clock::time_point moment{std::chrono::seconds{1'799'110'923}};
    EXPECT_EQ(default_report_name(moment), "velmorot-diagnostico-20270105-010203.txt");
    EXPECT_EQ(utc_time_text(moment), "2027-01-05 01:02:03 UTC");
}

TEST(ServerRoute, ShowsAProxyWithoutItsUserAndPassword) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://jo%C3%A3o:s3cr3t@proxy.lan:3128", "http://proxy.lan:3128 (credenciais omitidas)"},
        {"user:s3cr3t@proxy.lan:3128/", "proxy.lan:3128 (credenciais omitidas)"},
        {"HTTP://a:b@c@proxy.lan", "http://proxy.lan (credenciais omitidas)"},
        {"http://proxy.lan:3128/path?token=s3cr3t", "http://proxy.lan:3128"},
        {"socks5://[::1]:1080", "socks5://[::1]:1080"},
    };
    for (const auto& [proxy, shown] : cases) {
        EXPECT_EQ(proxy_without_credentials(proxy), shown) << proxy;
        EXPECT_EQ(proxy_without_credentials(proxy).find("s3cr3t"), std::string::npos);
    }
}

TEST(ServerRoute, FollowsTheClientsProxyRules) {
    struct Case {
        std::string base_url;
        std::map<std::string, std::string> environment;
        std::string description;
        std::string connect_to;  // host:port of the first connection
    };
    const Case cases[] = {
        {"https://update.example", {}, "direta", "update.example:443"},
        {"https://[::1]:8443/base", {}, "direta", "::1:8443"},
        {"https://update.example",
         {{"HTTPS_PROXY", "http://u:pw@proxy.lan:3128"}},
         "proxy http://proxy.lan:3128 (credenciais omitidas)",
         "proxy.lan:3128"},
        {"https://update.example",
         {{"https_proxy", "proxy.lan"}},
         "proxy proxy.lan",
         "proxy.lan:1080"},
        {"https://update.example",
         {{"ALL_PROXY", "https://proxy.lan"}},
         "proxy https://proxy.lan",
         "proxy.lan:443"},
        {"https://update.example",
         {{"HTTPS_PROXY", "http://proxy.lan:3128"}, {"NO_PROXY", ".example"}},
         "direta (NO_PROXY)",
         "update.example:443"},
        {"https://update.example",
         {{"HTTPS_PROXY", "http://proxy.lan:3128"}, {"REQUEST_METHOD", "GET"}},
         "direta",
         "update.example:443"},
    };
    for (const Case& c : cases) {
        auto route = route_to_server(c.base_url, test::environment_of(c.environment));
        ASSERT_TRUE(route.ok()) << c.base_url;
        EXPECT_EQ(route->description, c.description) << c.base_url;
        const Endpoint& first = route->proxy ? *route->proxy : route->server;
        EXPECT_EQ(first.host + ":" + first.port, c.connect_to) << c.description;
    }
    EXPECT_FALSE(route_to_server("https:///manifest", test::environment_of({})).ok());
}

}  // namespace
}  // namespace velmor::diagnose
