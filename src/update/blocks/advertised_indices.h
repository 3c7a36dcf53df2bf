#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.h"

namespace velmor::update {

// The manifest's optional member that advertises block indices:
//   "block_indices": {"block_size": 4096,
//                     "files": {"<listed path>": {"size": <index bytes>, "hash": "<sha256>"}}}
// It sits under the release signature with the rest of the manifest, so an index whose size and
// SHA-256 match it is the publisher's own.
inline constexpr const char* kBlockIndicesMember = "block_indices";

struct AdvertisedIndex {
    std::uint64_t size = 0;
    std::string hash;  // lower-case
};

struct AdvertisedIndices {
    std::uint32_t block_size = 0;
    std::map<std::string, AdvertisedIndex, std::less<>> files;
};

// Nothing when the manifest has no such member; a failure when it has one that breaks these
// rules (a valid block size; for each file a size and a SHA-256), which costs the run only its
// block-level updates.
[[nodiscard]] Result<std::optional<AdvertisedIndices>> read_advertised_indices(
    const nlohmann::json& manifest);

}  // namespace velmor::update
