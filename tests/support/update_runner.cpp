// velmor-update-runner: one run of a client folder in a process of its own (the bootstrap when
// the client is missing, then the update), so that a test can kill it at any moment or give it
// too small a disk.
#include <iostream>

#include "base/process_services.h"
#include "base/progress.h"
#include "base/server_addresses.h"
#include "install/install_or_update.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: velmor-update-runner BASE_URL CA_FILE TARGET_DIR\n";
        return 2;
    }
    velmor::NoProgress progress;
    const velmor::ServerAddresses addresses{.base_url = argv[1], .web_url = {}, .ca_file = argv[2]};
    const auto version = velmor::install::install_or_update(progress, addresses, {}, argv[3]);
    if (!version) {
        std::cerr << version.error() << '\n';
        return 1;
    }
    return 0;
}
