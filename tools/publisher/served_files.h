#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/durable_file.h"
#include "base/result.h"

namespace velmor::publisher {

// Every file the publisher puts under the web root: readable by the web server and everyone,
// written by the publisher only.
inline constexpr mode_t kServedMode = 0644;

// Every temporary the publisher makes under the web root (each file written aside before its
// rename, the folder where the package is checked) has a name that starts so, and no file of a
// release does (client files of such names are refused): what a killed publisher left is told by
// its name alone, wherever it lies, and never deployed. The name holds nothing of the
// destination's, so a temporary is never longer than a name the folder already holds.
inline constexpr std::string_view kTemporaryPrefix = ".velmor-publish-";

[[nodiscard]] bool is_publisher_temporary(std::string_view name);

// A durable file beside `destination`, named kTemporaryPrefix and six unique characters.
[[nodiscard]] Result<DurableFile> create_served_beside(const std::filesystem::path& destination);

// Makes `folder` and the missing folders above it; a failure names the folder.
[[nodiscard]] Result<void> create_folders(const std::filesystem::path& folder);

// Writes `content` as the whole of `destination` through such a file.
[[nodiscard]] Result<void> replace_served_file(const std::filesystem::path& destination,
                                               std::string_view content);

}  // namespace velmor::publisher
