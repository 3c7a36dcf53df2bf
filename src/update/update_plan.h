#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "update/manifest_rules.h"
#include "update/temporary_path.h"

namespace velmor::update {

// One file that must be fetched: its manifest path, exact size and lower-case SHA-256.
struct PendingDownload {
    std::string path;
    std::uint64_t size = 0;
    std::string hash;
};

struct UpdatePlan {
    std::string version;
    std::vector<PendingDownload> pending;  // ascending byte order of the paths
    OccupiedPaths occupied;                // every listed path and its folders
};

// Whether the copy on disk of a checked manifest file is current.
using LocalCheck = std::function<Result<bool>(const ManifestFile& file)>;

// Checks the manifest and examines every listed file in ascending path order, stopping at the
// first failure. Writes nothing: the check decides what is current.
[[nodiscard]] Result<UpdatePlan> plan_update(const nlohmann::json& manifest,
                                             const LocalCheck& is_current);

}  // namespace velmor::update
