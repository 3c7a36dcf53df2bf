#include "net/proxy.h"

#include <gtest/gtest.h>

#include <map>

#include "support/fake_environment.h"

namespace velmor::net {
namespace {

using test::environment_of;

TEST(ProxyChoice, FollowsTheEnvironmentRules) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        const char* url;
        ProxyChoice expected;
    };
    const Case cases[] = {
        {"nothing set", {}, "https://h/", {"", ""}},
        {"upper-case wins",
         {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}},
         "https://h/",
         {"http://upper:1", ""}},
        {"lower-case when upper absent",
         {{"https_proxy", "http://lower:1"}},
         "https://h/",
         {"http://lower:1", ""}},
        {"https proxy not used for http", {{"HTTPS_PROXY", "http://s:1"}}, "http://h/", {"", ""}},
        {"http proxy for http", {{"HTTP_PROXY", "http://p:1"}}, "http://h/", {"http://p:1", ""}},
        {"all proxy for both", {{"ALL_PROXY", "socks5://a:1"}}, "https://h/", {"socks5://a:1", ""}},
        {"scheme proxy before all proxy",
         {{"ALL_PROXY", "http://a:1"}, {"https_proxy", "http://s:1"}},
         "https://h/",
         {"http://s:1", ""}},
        {"exceptions",
         {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "a.example"}, {"no_proxy", "b"}},
         "https://h/",
         {"http://s:1", "a.example"}},
        {"CGI context goes direct",
         {{"HTTPS_PROXY", "http://s:1"}, {"REQUEST_METHOD", "GET"}},
         "https://h/",
         {"", ""}},
        {"not Unicode counts as absent",
         {{"HTTPS_PROXY", "http://\xFF:1"}, {"https_proxy", "http://lower:1"}},
         "https://h/",
         {"http://lower:1", ""}},
    };
    for (const Case& c : cases) {
        const ProxyChoice choice = choose_proxy(environment_of(c.variables), c.url);
        EXPECT_EQ(choice.proxy, c.expected.proxy) << c.what;
        EXPECT_EQ(choice.no_proxy, c.expected.no_proxy) << c.what;
    }
}

}  // namespace
}  // namespace velmor::net
