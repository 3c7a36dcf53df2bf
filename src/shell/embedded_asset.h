#pragma once

#include <cstddef>
#include <string_view>

namespace velmor::shell {

// One page file carried in the executable.
struct EmbeddedAsset {
    std::string_view key;   // request path with a leading slash, e.g. "/index.html"
    std::string_view data;  // Brotli stream
    std::size_t size = 0;   // size once decompressed
};

}  // namespace velmor::shell
