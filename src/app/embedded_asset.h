#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace velmor::app {

// One page file carried in the executable.
struct EmbeddedAsset {
    std::string_view key;   // request path with a leading slash, e.g. "/index.html"
    std::string_view data;  // Brotli stream
    std::size_t size = 0;   // size once decompressed
};

// The table the packer generates from the page folder at build time.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace velmor::app
