#include "net/url_scheme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmor::net {
namespace {

TEST(UrlScheme, HttpAndHttpsInAnyCaseWithTheirSlashes) {
    struct Case {
        const char* text;
        bool https;
        bool http;
    };
    const Case cases[] = {
        {"https://h/", true, false},   {"HtTpS://h/", true, false},
        {"https://", true, false},  // the scheme alone: the rest is WinHTTP's to refuse
        {"http://h/", false, true},    {"HTTP://h/", false, true},
        {"https:/h/", false, false},   {"http:h", false, false},
        {" https://h/", false, false}, {"ftp://h/", false, false},
        {"https", false, false},       {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(starts_with_https(c.text), c.https) << c.text;
        EXPECT_EQ(starts_with_http(c.text), c.http) << c.text;
    }
}

TEST(UrlScheme, RefusesEveryOtherSchemeAsABuilderFailure) {
    struct Case {
        const char* url;
        std::optional<std::string> cause;  // nothing: the scheme passes
        bool names_the_url;
    };
    const Case cases[] = {
        {"https://h/file", std::nullopt, false},
        {"HTTP://h/file", std::nullopt, false},
        {"https://", std::nullopt, false},
        {"FTP://h/file", "URL scheme is not allowed: ftp", true},
        {"file:///etc/passwd", "URL scheme is not allowed: file", true},
        {"http:h/file", "URL scheme is not allowed: http", true},
        {"no scheme at all", "invalid URL: no scheme", false},
        {"", "invalid URL: no scheme", false},
    };
    for (const Case& c : cases) {
        const std::optional<ClientError> refused = refused_scheme(c.url);
        ASSERT_EQ(refused.has_value(), c.cause.has_value()) << c.url;
        if (!refused) continue;
        EXPECT_EQ(refused->kind, ErrorKind::Builder) << c.url;
        EXPECT_EQ(refused->causes, std::vector<std::string>{*c.cause}) << c.url;
        EXPECT_EQ(refused->url, c.names_the_url ? std::optional<std::string>(c.url) : std::nullopt)
            << c.url;
    }
}

}  // namespace
}  // namespace velmor::net
