#pragma once

#include <filesystem>

#include "base/result.h"

namespace velmor {

// Makes `folder` and every missing folder above it: true when it made at least one, false when
// the folder was already there. Fails with the system's own text, the one for "not a folder"
// when a file stands at the folder or at one above it.
[[nodiscard]] Result<bool> make_folders(const std::filesystem::path& folder);

}  // namespace velmor
