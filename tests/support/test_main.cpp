#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Test servers listen on loopback: a proxy set on the developer's machine must not be used.
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    unsetenv("HTTPS_PROXY");
    unsetenv("https_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("http_proxy");
    unsetenv("ALL_PROXY");
    unsetenv("all_proxy");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
