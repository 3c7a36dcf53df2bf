// The launcher's self-test without its window: what the launcher runs when VELMOR_SELFTEST is set,
// with the update server, the trusted authority and the release keys given on the command line
// instead of built in. The report lands where the launcher's does (the user's temporary folder)
// and the program ends when it is written.
//
//   velmor-selftest-runner BASE_URL CA_FILE [RELEASE_KEY...]

#include <iostream>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/progress.h"
#include "selftest/selftest.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() < 2) {
        std::cerr << "usage: velmor-selftest-runner BASE_URL CA_FILE [RELEASE_KEY...]\n";
        return 2;
    }
    const velmor::EnvironmentLookup environment = velmor::process_environment();
    const auto mode = environment(velmor::selftest::kModeVariable);
    if (!mode) {
        std::cerr << "VELMOR_SELFTEST is not set\n";
        return 2;
    }
    const velmor::ServerAddresses addresses{
        .base_url = arguments[0],
        .web_url = {},
        .ca_file = arguments[1],
        .release_keys = {arguments.begin() + 2, arguments.end()}};
    velmor::NoProgress progress;
    velmor::selftest::run_selftest(progress, addresses, {}, *mode, environment);
    return 0;
}
