#include "update/release/client_file_url.h"

#include <cstdio>

#include "base/update_server.h"
#include "base/whatwg_url.h"

namespace velmor::update {

namespace {

// A URL parser drops spaces and controls at the end of the whole URL, and the path is its end:
// "bin/name " would be fetched as "bin/name". Encoded, they stay part of the name.
std::string with_end_encoded(std::string_view path) {
    std::size_t kept = path.size();
    while (kept > 0 && static_cast<unsigned char>(path[kept - 1]) <= 0x20)
        --kept;
    std::string encoded(path.substr(0, kept));
    for (const char c : path.substr(kept)) {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
        encoded += escape;
    }
    return encoded;
}

}  // namespace

std::string block_index_url(std::string_view base_url, std::string_view path) {
    return normalised_url(update_server::url(
        base_url, std::string(update_server::kBlocksFolder) + "/" + std::string(path) +
                      std::string(update_server::kBlockIndexSuffix)));
}

std::string client_file_url(std::string_view base_url, std::string_view path) {
    // Plain concatenation, then what a URL parser makes of it.
    return normalised_url(update_server::files_url(base_url, with_end_encoded(path)));
}

}  // namespace velmor::update
