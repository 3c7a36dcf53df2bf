#include "net/proxy_parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmor::net {
namespace {

TEST(ProxyParts, ReadsTheTextAsLibcurlDoes) {
    struct Case {
        const char* text;
        const char* server;
        std::optional<std::string> user;
        std::optional<std::string> password;
    };
    const Case cases[] = {
        {"proxy.example:3128", "proxy.example:3128", std::nullopt, std::nullopt},
        {"http://proxy.example:3128", "proxy.example:3128", std::nullopt, std::nullopt},
        {"HTTP://proxy.example:3128/", "proxy.example:3128", std::nullopt, std::nullopt},
        {"http://proxy.example", "proxy.example:1080", std::nullopt, std::nullopt},
        {"proxy.example", "proxy.example:1080", std::nullopt, std::nullopt},
        {"http://[::1]:3128", "[::1]:3128", std::nullopt, std::nullopt},
        {"http://[::1]", "[::1]:1080", std::nullopt, std::nullopt},
        {"http://user:p%40ss%zz@proxy.example:8080", "proxy.example:8080", "user", "p@ss%zz"},
        {"http://us%3Aer@proxy.example", "proxy.example:1080", "us:er", std::nullopt},
        {"http://user:@proxy.example:1", "proxy.example:1", "user", ""},
        {"http://a@b:c@proxy.example:1", "proxy.example:1", "a@b", "c"},
        {"http://user@proxy.example/path:9", "proxy.example:1080", "user", std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<ProxyParts> parts = proxy_parts(c.text);
        ASSERT_TRUE(parts) << c.text << ": " << parts.error();
        EXPECT_EQ(parts->server, c.server) << c.text;
        EXPECT_EQ(parts->user, c.user) << c.text;
        EXPECT_EQ(parts->password, c.password) << c.text;
    }
}

TEST(ProxyParts, RefusesEveryProxyButHttp) {
    struct Case {
        const char* text;
        const char* refusal;
    };
    const Case cases[] = {
        {"socks5://proxy.example:1080", "proxy scheme not supported by WinHTTP: socks5"},
        {"SOCKS5H://proxy.example", "proxy scheme not supported by WinHTTP: socks5h"},
        {"HTTPS://proxy.example", "proxy scheme not supported by WinHTTP: https"},
    };
    for (const Case& c : cases) {
        const Result<ProxyParts> parts = proxy_parts(c.text);
        ASSERT_FALSE(parts) << c.text;
        EXPECT_EQ(parts.error(), c.refusal);
    }
}

}  // namespace
}  // namespace velmor::net
