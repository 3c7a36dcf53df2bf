#pragma once

#include <filesystem>

#include "base/result.h"

namespace velmor::play {

// Starts `program` directly (never through a shell) with no arguments, in `working_directory`,
// with the launcher's environment and standard streams and none of its other descriptors.
// Does not wait: the process lives on after the launcher ends, and is reaped when it exits so
// no zombie stays. Fails with the system's text.
[[nodiscard]] Result<void> start_detached(const std::filesystem::path& program,
                                          const std::filesystem::path& working_directory);

}  // namespace velmor::play
