#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/read_only_file.h"
#include "base/result.h"

namespace velmor {

// At most the first `max_bytes` bytes of the regular file at `path`; nothing when there is none
// (the file or a folder on its path is missing); the system's text when it cannot be read or is
// a folder, and kNotRegularFile for a device, a FIFO (refused without waiting for a writer) or,
// when refused, a link (ReadOnlyFile::open_if_present).
[[nodiscard]] Result<std::optional<std::string>> read_regular_file_start(
    const std::filesystem::path& path, std::size_t max_bytes, LinkAtPath link);

// The whole content of the regular file at `path`.
[[nodiscard]] inline Result<std::optional<std::string>> read_regular_file(
    const std::filesystem::path& path) {
    return read_regular_file_start(path, SIZE_MAX, LinkAtPath::Follow);
}

// The same for a small file the launcher keeps for itself: only its first `max_bytes` bytes, so
// a file grown huge costs no memory, and never through a link: what it guards must not be
// borrowed from elsewhere.
[[nodiscard]] inline Result<std::optional<std::string>> read_own_small_file(
    const std::filesystem::path& path, std::size_t max_bytes) {
    return read_regular_file_start(path, max_bytes, LinkAtPath::Refuse);
}

}  // namespace velmor
