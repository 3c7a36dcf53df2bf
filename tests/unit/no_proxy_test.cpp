#include "net/no_proxy.h"

#include <gtest/gtest.h>

namespace velmor::net {
namespace {

TEST(NoProxy, ExemptsANameAndEveryNameBelowIt) {
    struct Case {
        const char* no_proxy;
        const char* host;
        bool exempt;
    };
    const Case cases[] = {
        {"", "a.example", false},
        {"*", "a.example", true},
        {"x.example, *", "a.example", true},
        {"a.example", "a.example", true},
        {"a.example", "b.a.example", true},
        {"a.example", "ba.example", false},
        {"a.example", "a.example.evil", false},
        {"b.a.example", "a.example", false},
        {".a.example", "a.example", true},
        {"..a.example", "x.a.example", true},
        {"A.Example", "a.EXAMPLE", true},
        {"x.example,a.example", "a.example", true},
        {"x.example a.example", "a.example", true},
        {"x.example, ,a.example", "a.example", true},
        {"x.example,", "a.example", false},
        {"127.0.0.1,localhost", "localhost", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.0/8", "127.0.0.1", false},  // no address ranges
        {"::1", "[::1]", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exempt_from_proxy(c.no_proxy, c.host), c.exempt)
            << "NO_PROXY \"" << c.no_proxy << "\", host " << c.host;
}

}  // namespace
}  // namespace velmor::net
