#include "app/start_up_lines.h"

#include <gtest/gtest.h>

#include "base/minisign.h"
#include "support/fake_environment.h"

namespace velmor::app {
namespace {

using test::environment_of;

constexpr std::string_view kBaseUrl = "https://updates.velmorot.example";

TEST(StartUpLines, NameTheUpdateServerAndTheRouteToItWithoutAPassword) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        std::string route;
    };
    const Case cases[] = {
        {"no proxy", {}, "route to the update server: direct"},
        {"a proxy with user and password",
         {{"HTTPS_PROXY", "http://player:s%40cret@proxy.lan:3128/"}},
         "route to the update server: proxy http://proxy.lan:3128"},
        {"no scheme, an @ in the password",
         {{"https_proxy", "player:se@cret@proxy.lan:3128"}},
         "route to the update server: proxy proxy.lan:3128"},
        {"the all proxy",
         {{"ALL_PROXY", "socks5h://u:p@s:1080"}},
         "route to the update server: proxy socks5h://s:1080"},
        {"an http proxy is not the update server's",
         {{"HTTP_PROXY", "http://u:p@p:1"}},
         "route to the update server: direct"},
        {"the server among the exceptions",
         {{"HTTPS_PROXY", "http://u:p@p:1"}, {"NO_PROXY", "other.example, .velmorot.example"}},
         "route to the update server: direct (NO_PROXY)"},
        {"a CGI request",
         {{"HTTPS_PROXY", "http://u:p@p:1"}, {"REQUEST_METHOD", "GET"}},
         "route to the update server: direct"},
    };
    for (const Case& c : cases) {
        const auto lines = start_up_lines(kBaseUrl, {}, environment_of(c.variables));
        ASSERT_EQ(lines.size(), 3u) << c.what;
        EXPECT_EQ(lines[0], "update server: https://updates.velmorot.example") << c.what;
        EXPECT_EQ(lines[1], c.route) << c.what;
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("cret"), std::string::npos) << c.what << ": " << line;
            EXPECT_EQ(line.find("u:p"), std::string::npos) << c.what << ": " << line;
        }
    }
}

TEST(StartUpLines, NameTheReleaseKeysByTheirId) {
    minisign::PublicKey first;
    first.id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    minisign::PublicKey second;
    second.id = {0xff, 0, 0, 0, 0, 0, 0, 0x10};
    const std::string first_text = minisign::to_text(first);
    const std::string second_text = minisign::to_text(second);
    struct Case {
        std::vector<std::string_view> keys;
        std::string line;
    };
    const Case cases[] = {
        {{}, "release keys: none (manifests are used as the server sends them)"},
        {{first_text}, "release keys: " + minisign::key_id_text(first.id)},
        {{first_text, second_text},
         "release keys: " + minisign::key_id_text(first.id) + " " +
             minisign::key_id_text(second.id)},
        {{"not a key"}, "release keys: (unreadable key)"},
    };
    for (const Case& c : cases) {
        const auto lines = start_up_lines(kBaseUrl, c.keys, environment_of({}));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2], c.line);
    }
    // The id as minisign prints it, so that the line matches `minisign -G`'s output.
    EXPECT_EQ(minisign::key_id_text(first.id).size(), 16u);
}

TEST(StartUpLines, LeaveAServersUserInformationAndQueryOut) {
    const auto lines =
        start_up_lines("https://user:pw@updates.example/base?token=t", {}, environment_of({}));
    EXPECT_EQ(lines[0].find("pw"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("token"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace velmor::app
