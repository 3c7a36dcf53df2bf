#include <gtest/gtest.h>

#include "support/scoped_environment.h"

int main(int argc, char** argv) {
    // Test servers listen on loopback: a proxy set on the developer's machine must not be used.
    velmor::test::set_environment_variable("NO_PROXY", "127.0.0.1,localhost");
    for (const char* name :
         {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
        velmor::test::set_environment_variable(name, std::nullopt);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
