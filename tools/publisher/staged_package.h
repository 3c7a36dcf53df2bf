#pragma once

#include <filesystem>
#include <vector>

#include "base/result.h"
#include "publisher/client_tree.h"
#include "publisher/staged_files.h"

namespace velmor::publisher {

// The package is made from the copies just hashed, so it cannot disagree with them, and checked
// as the launcher would unpack it.
// Its scratch folder, removed before this returns, lies in `scratch_parent`.
[[nodiscard]] Result<StagedPiece> stage_package(const std::vector<ClientFile>& tree,
                                                const StagedFiles& staged,
                                                const std::filesystem::path& destination,
                                                const std::filesystem::path& scratch_parent);

}  // namespace velmor::publisher
