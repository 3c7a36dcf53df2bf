#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "publisher/staged_files.h"

namespace velmor::publisher {

// The manifest of the staged files and package: version, files, bootstrap, "objects" and, when
// any file has one, the block indices. `frame_members` (path -> members) adds each file's
// compressed form and patches to its record; a file without any keeps the record it had.
[[nodiscard]] std::string manifest_text_of(
    const std::string& version, const StagedFiles& staged, const StagedPiece& package,
    const nlohmann::json& frame_members = nlohmann::json::object());

}  // namespace velmor::publisher
