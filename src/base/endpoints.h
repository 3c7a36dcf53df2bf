#pragma once

#include <string>
#include <vector>

#include "base/log.h"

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
};

}  // namespace velmor
