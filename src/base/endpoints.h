#pragma once

#include <string>

namespace velmor {

// Where the launcher talks to, fixed at build time and handed to core code by the entry point.
struct Endpoints {
    std::string base_url;  // update server, HTTPS, no trailing slash
    std::string web_url;   // browser version of the game
    std::string ca_file;   // extra PEM bundle to trust besides the system store; empty: none
};

}  // namespace velmor
