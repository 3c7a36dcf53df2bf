#pragma once

#include <filesystem>
#include <vector>

#include "update/release/manifest_rules.h"
#include "update/release/temporary_path.h"

namespace velmor::update {

// For a run that has just succeeded, under the target's lock: removes the temporary file of every
// listed file where one stands. An earlier run cut short leaves one behind, kept for a retry, and
// a later run that finds the file current has no other reason to touch it. Only regular files
// are removed, links are not followed, and what cannot be removed stays for next time.
void remove_listed_temporaries(const std::filesystem::path& target,
                               const std::vector<ManifestFile>& files,
                               const OccupiedPaths& occupied);

}  // namespace velmor::update
