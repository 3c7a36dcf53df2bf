#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmor::update {

// Whether the file holds exactly `size` bytes whose SHA-256 is `hash` (either case). False when
// the file, or a folder on its path, is absent; an error for a malformed hash, a folder (the
// system's words) or any other non-regular file at the path (kNotRegularFile; a FIFO never
// blocks the caller), or a file that cannot be opened or read. The size is compared before
// anything is read.
[[nodiscard]] Result<bool> verify_local_file(const std::filesystem::path& file, std::uint64_t size,
                                             std::string_view hash);

// The SHA-256 (lower-case hex) of the regular file at `file`; nothing when there is none. The
// errors of verify_local_file.
[[nodiscard]] Result<std::optional<std::string>> local_sha256(const std::filesystem::path& file);

}  // namespace velmor::update
