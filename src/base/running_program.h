#pragma once

#include <filesystem>

#include "base/result.h"

namespace velmor {

// The path of the program file this process runs, as the system knows it.
[[nodiscard]] Result<std::filesystem::path> running_program_path();

}  // namespace velmor
