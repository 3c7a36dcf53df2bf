#include "net/redirect_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmor::net {
namespace {

TEST(RedirectLocation, ResolvesAgainstTheUrlThatAnswered) {
    struct Case {
        const char* base;
        const char* location;
        const char* url;
    };
    const Case cases[] = {
        {"https://h.example/a/b/c?q=1", "https://other.example/x", "https://other.example/x"},
        {"https://h.example/a/b/c?q=1", "HTTP://Other.example/x/../y", "http://Other.example/y"},
        {"https://h.example/a/b/c?q=1", "ftp://files.example/x", "ftp://files.example/x"},
        {"https://h.example/a/b/c?q=1", "//cdn.example/p", "https://cdn.example/p"},
        {"http://h.example/a/b/c?q=1", "//cdn.example/p", "http://cdn.example/p"},
        {"https://h.example:8443/a/b/c?q=1", "/root?x=1", "https://h.example:8443/root?x=1"},
        {"https://h.example/a/b/c?q=1", "?only", "https://h.example/a/b/c?only"},
        {"https://h.example/a/b/c?q=1", "d", "https://h.example/a/b/d"},
        {"https://h.example/a/b/c?q=1", "../d", "https://h.example/a/d"},
        {"https://h.example/a/b/c?q=1", "/d e#top", "https://h.example/d%20e"},
        {"https://h.example/a/b/", "d", "https://h.example/a/b/d"},
        {"https://h.example", "d", "https://h.example/d"},
        {"https://h.example?q=1", "d", "https://h.example/d"},
        // "://" after a "/" is part of a path, not a scheme.
        {"https://h.example/a/", "x/y://z", "https://h.example/a/x/y://z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_location(c.base, c.location), c.url) << c.base << " + " << c.location;
}

TEST(RedirectScheme, NeverFromHttpsDownToHttp) {
    struct Case {
        const char* first;
        const char* next;
        std::optional<std::string> cause;  // nothing: followed
    };
    const Case cases[] = {
        {"https://h/", "https://other/", std::nullopt},
        {"HTTPS://h/", "HTTPS://other/", std::nullopt},
        {"http://h/", "http://other/", std::nullopt},
        {"http://h/", "https://other/", std::nullopt},
        {"https://h/", "http://other/", "Unsupported protocol: redirect to http refused"},
        {"https://h/", "HTTP://other/", "Unsupported protocol: redirect to http refused"},
        {"http://h/", "ftp://other/", "Unsupported protocol: redirect to ftp refused"},
        {"https://h/", "File:///etc/passwd", "Unsupported protocol: redirect to file refused"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refused_redirect(c.first, c.next), c.cause) << c.first << " -> " << c.next;
}

}  // namespace
}  // namespace velmor::net
