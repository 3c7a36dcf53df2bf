#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace velmor {

// The whole content of the regular file at `path`; nothing when there is none (the file or a
// folder on its path is missing); the system's text when it cannot be read. A FIFO or a device
// at the path is refused without waiting for a writer.
[[nodiscard]] Result<std::optional<std::string>> read_regular_file(
    const std::filesystem::path& path);

}  // namespace velmor
