#pragma once

#include <string>
#include <vector>

#include "base/log.h"
#include "base/memory_budget.h"

namespace velmor {

// Where the launcher talks to and whom it trusts, fixed at build time, and where it keeps its
// log: handed to core code by the entry point.
struct Endpoints {
    std::string base_url;  // update server, HTTPS, no trailing slash
    std::string web_url;   // browser version of the game
    std::string ca_file;   // extra PEM bundle to trust besides the system store; empty: none
    // minisign public keys (the base64 line) of which one must sign every manifest the launcher
    // uses; empty: manifests are used as the server sends them.
    std::vector<std::string> release_keys{};
    // Where the operations record what they did, the HTTP client's failures with their
    // diagnostic text included; null: nowhere. The entry point opens it.
    LogPtr log = nullptr;
    // What every JSON document the operations read draws on together while it is read and while
    // it is kept, so that several read at once stay within what one may take; null: each is
    // bounded on its own only. The entry point makes it.
    std::shared_ptr<MemoryBudget> json_memory = nullptr;
};

}  // namespace velmor
