#pragma once

#include <string>
#include <vector>

namespace velmor {

// The servers the launcher talks to and whom it trusts there, fixed at build time: handed to
// core code by the entry point.
struct ServerAddresses {
    std::string base_url;  // update server, HTTPS, no trailing slash
    std::string web_url;   // browser version of the game
    std::string ca_file;   // extra PEM bundle to trust besides the system store; empty: none
    // minisign public keys (the base64 line) of which one must sign every manifest the launcher
    // uses; empty: manifests are used as the server sends them.
    std::vector<std::string> release_keys{};
};

}  // namespace velmor
