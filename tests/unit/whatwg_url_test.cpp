#include "base/whatwg_url.h"

#include <gtest/gtest.h>

namespace velmor::net {
namespace {

// Addresses from a server's record: the host as a URL parser finds it.
TEST(NormalisedUrl, FindsTheHostAsAUrlParserDoes) {
    struct Case {
        const char* text;
        const char* url;
    };
    const Case cases[] = {
        {"https://cdn.example?token=a b", "https://cdn.example/?token=a%20b"},
        {"https://cdn.example#top", "https://cdn.example/"},
        {"https://cdn.example", "https://cdn.example/"},
        {"https://cdn.example/d l/x?q=\"1\"#top", "https://cdn.example/d%20l/x?q=%221%22"},
        {"HTTPS:/cdn.example/x", "https://cdn.example/x"},
        {"http:///cdn.example/x", "http://cdn.example/x"},
        {"nonsense", "nonsense"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalised_url(c.text), c.url) << c.text;
}

}  // namespace
}  // namespace velmor::net
