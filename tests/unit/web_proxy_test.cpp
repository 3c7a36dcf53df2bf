#include "net/web_proxy.h"

#include <gtest/gtest.h>

#include <map>

#include "net/proxy.h"
#include "support/fake_environment.h"

namespace velmor::net {
namespace {

using test::environment_of;
using Mode = WebProxySettings::Mode;

TEST(WebViewProxy, SendsTheWebViewsWhereTheHttpClientGoes) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        WebProxySettings expected;
    };
    const Case cases[] = {
        {"nothing set: direct, not the desktop's own settings", {}, {}},
        {"https only",
         {{"HTTPS_PROXY", "http://s:1"}},
         {Mode::Custom, "", {{"https", "http://s:1"}}, {}}},
        {"upper-case wins, as for the client",
         {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}},
         {Mode::Custom, "", {{"https", "http://upper:1"}}, {}}},
        {"lower-case when upper-case is absent",
         {{"http_proxy", "http://lower:1"}},
         {Mode::Custom, "", {{"http", "http://lower:1"}}, {}}},
        {"all proxy for every scheme",
         {{"ALL_PROXY", "socks5://a:1"}},
         {Mode::Custom, "socks5://a:1", {}, {}}},
        {"scheme proxies before the all proxy",
         {{"ALL_PROXY", "http://a:1"}, {"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:1"}},
         {Mode::Custom, "http://a:1", {{"https", "http://s:1"}, {"http", "http://p:1"}}, {}}},
        {"a variable set to nothing sends its scheme direct",
         {{"ALL_PROXY", "http://a:1"}, {"HTTPS_PROXY", ""}},
         {Mode::Custom, "http://a:1", {{"https", "direct://"}}, {}}},
        {"no scheme: an HTTP proxy, as libcurl takes it",
         {{"HTTPS_PROXY", "proxy.lan:3128"}},
         {Mode::Custom, "", {{"https", "http://proxy.lan:3128"}}, {}}},
        {"socks5h: the engine's socks5 resolves names at the proxy too",
         {{"ALL_PROXY", "socks5h://a:1"}},
         {Mode::Custom, "socks5://a:1", {}, {}}},
        {"exceptions, white space and empty entries dropped",
         {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", " a.example, ,127.0.0.1,.b.example "}},
         {Mode::Custom, "", {{"https", "http://s:1"}}, {"a.example", "127.0.0.1", ".b.example"}}},
        {"upper-case exceptions win",
         {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "a"}, {"no_proxy", "b"}},
         {Mode::Custom, "", {{"https", "http://s:1"}}, {"a"}}},
        {"* among the exceptions: everything direct",
         {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "a, *"}},
         {}},
        {"a CGI request: everything direct",
         {{"HTTPS_PROXY", "http://s:1"}, {"ALL_PROXY", "http://a:1"}, {"REQUEST_METHOD", "GET"}},
         {}},
        {"a value that is not UTF-8 counts as unset", {{"HTTPS_PROXY", "http://\xff:1"}}, {}},
    };
    for (const Case& c : cases) {
        const WebProxySettings got = web_view_proxy(environment_of(c.variables));
        EXPECT_EQ(got.mode, c.expected.mode) << c.what;
        EXPECT_EQ(got.default_proxy, c.expected.default_proxy) << c.what;
        EXPECT_EQ(got.scheme_proxies, c.expected.scheme_proxies) << c.what;
        EXPECT_EQ(got.ignore_hosts, c.expected.ignore_hosts) << c.what;
    }
}

// For any environment, the web view's proxy for a scheme is the one the HTTP client takes for a
// URL of that scheme.
TEST(WebViewProxy, AgreesWithTheClientsChoiceForEachScheme) {
    const std::map<std::string, std::string> environments[] = {
        {{"HTTPS_PROXY", "http://s:1"}},
        {{"http_proxy", "http://p:1"}, {"all_proxy", "http://a:1"}},
        {{"ALL_PROXY", "http://a:1"}, {"https_proxy", "http://s:1"}},
    };
    for (const auto& variables : environments) {
        const auto environment = environment_of(variables);
        const WebProxySettings web = web_view_proxy(environment);
        for (const char* scheme : {"https", "http"}) {
            std::string expected = web.default_proxy;
            for (const auto& [name, proxy] : web.scheme_proxies) {
                if (name == scheme) expected = proxy;
            }
            EXPECT_EQ(expected, choose_proxy(environment, std::string(scheme) + "://host/").proxy)
                << scheme;
        }
    }
}

}  // namespace
}  // namespace velmor::net
