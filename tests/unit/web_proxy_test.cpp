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
         {Mode::Custom, "", {{"https", "http://s:1"}}, {}, {}}},
        {"upper-case wins, as for the client",
         {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}},
         {Mode::Custom, "", {{"https", "http://upper:1"}}, {}, {}}},
        {"lower-case when upper-case is absent",
         {{"http_proxy", "http://lower:1"}},
         {Mode::Custom, "", {{"http", "http://lower:1"}}, {}, {}}},
        {"all proxy for every scheme",
         {{"ALL_PROXY", "socks5://a:1"}},
         {Mode::Custom, "socks5://a:1", {}, {}, {}}},
        {"scheme proxies before the all proxy",
         {{"ALL_PROXY", "http://a:1"}, {"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:1"}},
         {Mode::Custom, "http://a:1", {{"https", "http://s:1"}, {"http", "http://p:1"}}, {}, {}}},
        {"a variable set to nothing sends its scheme direct",
         {{"ALL_PROXY", "http://a:1"}, {"HTTPS_PROXY", ""}},
         {Mode::Custom, "http://a:1", {{"https", "direct://"}}, {}, {}}},
        {"no scheme: an HTTP proxy, as libcurl takes it",
         {{"HTTPS_PROXY", "proxy.lan:3128"}},
         {Mode::Custom, "", {{"https", "http://proxy.lan:3128"}}, {}, {}}},
        {"socks5h: the engine's socks5 resolves names at the proxy too",
         {{"ALL_PROXY", "socks5h://a:1"}},
         {Mode::Custom, "socks5://a:1", {}, {}, {}}},
        {"exceptions, white space and empty entries dropped",
         {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", " a.example, ,127.0.0.1,.b.example "}},
         {Mode::Custom,
          "",
          {{"https", "http://s:1"}},
          {"a.example", "127.0.0.1", ".b.example"},
          {}}},
        {"upper-case exceptions win",
         {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "a"}, {"no_proxy", "b"}},
         {Mode::Custom, "", {{"https", "http://s:1"}}, {"a"}, {}}},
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

// A proxy that asks for a password gets it as a login for that proxy alone; its URI, which a web
// engine may show or pass on, carries none.
TEST(WebViewProxy, TakesAnHttpProxysUserAndPasswordOutOfItsUriIntoALogin) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        std::vector<std::pair<std::string, std::string>> scheme_proxies;
        std::string default_proxy;
        std::vector<ProxyLogin> logins;
    };
    const Case cases[] = {
        {"user and password, percent-decoded",
         {{"HTTPS_PROXY", "http://player:s%40cret%3A1@proxy.lan:3128"}},
         {{"https", "http://proxy.lan:3128"}},
         "",
         {{"proxy.lan", 3128, "player", "s@cret:1"}}},
        {"no scheme, no port: an HTTP proxy on libcurl's port",
         {{"HTTP_PROXY", "player:pw@proxy.lan"}},
         {{"http", "http://proxy.lan:1080"}},
         "",
         {{"proxy.lan", 1080, "player", "pw"}}},
        {"a user without a password",
         {{"HTTPS_PROXY", "http://player@p:1"}},
         {{"https", "http://p:1"}},
         "",
         {{"p", 1, "player", ""}}},
        {"an IPv6 address: the login's host has no brackets",
         {{"HTTPS_PROXY", "http://u:p@[::1]:3128"}},
         {{"https", "http://[::1]:3128"}},
         "",
         {{"::1", 3128, "u", "p"}}},
        {"one proxy for every scheme: one login",
         {{"HTTPS_PROXY", "http://u:p@a:1"}, {"HTTP_PROXY", "http://u:p@a:1"}},
         {{"https", "http://a:1"}, {"http", "http://a:1"}},
         "",
         {{"a", 1, "u", "p"}}},
        {"two proxies, each its own login",
         {{"ALL_PROXY", "http://x:1@all:1"}, {"HTTPS_PROXY", "http://y:2@s:2"}},
         {{"https", "http://s:2"}},
         "http://all:1",
         {{"all", 1, "x", "1"}, {"s", 2, "y", "2"}}},
        {"a SOCKS proxy keeps its URI: the engine's SOCKS client reads it there",
         {{"ALL_PROXY", "socks5://u:p@a:1"}},
         {},
         "socks5://u:p@a:1",
         {}},
        {"a proxy without a user: no login",
         {{"HTTPS_PROXY", "http://s:1"}},
         {{"https", "http://s:1"}},
         "",
         {}},
    };
    for (const Case& c : cases) {
        const WebProxySettings got = web_view_proxy(environment_of(c.variables));
        EXPECT_EQ(got.scheme_proxies, c.scheme_proxies) << c.what;
        EXPECT_EQ(got.default_proxy, c.default_proxy) << c.what;
        EXPECT_EQ(got.logins, c.logins) << c.what;
    }
}

TEST(WebViewProxy, GivesALoginOnlyToTheProxyItBelongsTo) {
    const WebProxySettings settings =
        web_view_proxy(environment_of({{"HTTPS_PROXY", "http://u:p@Proxy.LAN:3128"},
                                       {"HTTP_PROXY", "http://v:q@[fe80::1]:8080"}}));
    struct Case {
        const char* host;
        unsigned port;
        const char* user;  // "-": no login
    };
    const Case cases[] = {
        {"proxy.lan", 3128, "u"},    {"PROXY.lan", 3128, "u"},         {"proxy.lan", 3129, "-"},
        {"site.example", 3128, "-"}, {"proxy.lan.example", 3128, "-"}, {"fe80::1", 8080, "v"},
        {"[fe80::1]", 8080, "v"},    {"fe80::1", 3128, "-"},           {"", 0, "-"},
    };
    for (const Case& c : cases) {
        const ProxyLogin* login = proxy_login_for(settings, c.host, c.port);
        EXPECT_EQ(login == nullptr ? "-" : login->user, c.user) << c.host << ":" << c.port;
    }
    WebProxySettings direct = settings;
    direct.mode = WebProxySettings::Mode::Direct;
    EXPECT_EQ(proxy_login_for(direct, "proxy.lan", 3128), nullptr);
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
