#pragma once

#include <string>

#include "publisher/staged_files.h"

namespace velmor::publisher {

// The manifest of the staged files and package: version, files, bootstrap, "objects" and, when
// any file has one, the block indices.
[[nodiscard]] std::string manifest_text_of(const std::string& version, const StagedFiles& staged,
                                           const StagedPiece& package);

}  // namespace velmor::publisher
