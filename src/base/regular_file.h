#pragma once

#include <cstddef>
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

// The same for a small file the launcher keeps for itself: at most the first `max_bytes` bytes
// are read, so a file grown huge costs no memory, and a link at the path is refused like any
// other file that is not regular ("não é um arquivo comum"): what it guards must not be
// borrowed from elsewhere.
[[nodiscard]] Result<std::optional<std::string>> read_own_small_file(
    const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace velmor
