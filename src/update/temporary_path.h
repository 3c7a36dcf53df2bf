#pragma once

#include <filesystem>

namespace velmor::update {

// The destination with the extension of its last component replaced by "vxtmp" (a name without
// one, or starting with its only ".", gets ".vxtmp" added), in the same folder.
[[nodiscard]] std::filesystem::path temporary_path(const std::filesystem::path& destination);

}  // namespace velmor::update
