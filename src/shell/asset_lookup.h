#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/embedded_asset.h"

namespace velmor::shell {

// A page file ready to be served.
struct Asset {
    std::string key;  // the table entry that answered
    std::string bytes;
    std::string media_type;
};

// Finds the entry for a request path: trailing slash dropped, percent-decoded, then the path
// itself, the path + ".html", the path + "/index.html" and finally "index.html". Decompresses a
// fresh copy for the response. Fails only when no candidate exists or the entry is damaged.
[[nodiscard]] Result<Asset> lookup_asset(std::span<const EmbeddedAsset> table,
                                         std::string_view request_path);

}  // namespace velmor::shell
