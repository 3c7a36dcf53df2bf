#include "shell/win32/browser_arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace velmor::shell::win32 {
namespace {

using Mode = WebProxySettings::Mode;

TEST(ProxyArguments, SendTheWebViewsWhereTheSettingsSay) {
    struct Case {
        const char* what;
        WebProxySettings proxy;
        std::string expected;
    };
    const Case cases[] = {
        {"direct, never the system's settings", {}, "--no-proxy-server"},
        {"one proxy for every scheme",
         {Mode::Custom, "http://all:1", {}, {}, {}},
         R"(--proxy-server="http://all:1")"},
        {"per scheme, no default: other schemes direct",
         {Mode::Custom, "", {{"https", "http://s:1"}}, {}, {}},
         R"(--proxy-server="https=http://s:1")"},
        {"per scheme with the default for every other scheme",
         {Mode::Custom, "socks5://a:1", {{"https", "direct://"}, {"http", "http://p:1"}}, {}, {}},
         R"(--proxy-server="https=direct://;http=http://p:1;socks=socks5://a:1")"},
        {"a name with the names below it; addresses and ranges as they are",
         {Mode::Custom,
          "http://all:1",
          {},
          {"intranet.example", ".corp.example", "*.lan.example:8080", "127.0.0.1", "10.0.0.0/8",
           "::1", "[fe80::1]:80"},
          {}},
         R"(--proxy-server="http://all:1" --proxy-bypass-list="intranet.example;)"
         R"(*.intranet.example;corp.example;*.corp.example;lan.example:8080;*.lan.example:8080;)"
         R"(127.0.0.1;10.0.0.0/8;::1;[fe80::1]:80")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proxy_arguments(c.proxy), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace velmor::shell::win32
