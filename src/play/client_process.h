#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

#include "base/result.h"

namespace velmor::play {

// Waits for a started child, given its process id, so that it leaves no zombie. Must not wait on
// the calling thread. On Windows a process leaves nothing to wait for once its handles are
// closed, which happens at once; the reaper is only told the process id.
using ChildReaper = std::function<void(pid_t)>;

// Starts `program` directly (never through a shell or a file association) with no arguments, in
// `working_directory`, with the launcher's environment. On POSIX it keeps the launcher's standard
// streams and none of its other descriptors, and gets the system's default signal dispositions
// and an empty signal mask; on Windows it inherits no handle of the launcher. Does not wait: the
// process lives on after the launcher ends, and on POSIX is reaped on a thread of its own when it
// exits so no zombie stays. Fails with the system's text, and only when the program did not
// start.
[[nodiscard]] Result<void> start_detached(const std::filesystem::path& program,
                                          const std::filesystem::path& working_directory);

// The same, with the child handed to `reap` once it runs; a reaper that throws does not make
// the start a failure.
[[nodiscard]] Result<void> start_detached(const std::filesystem::path& program,
                                          const std::filesystem::path& working_directory,
                                          const ChildReaper& reap);

}  // namespace velmor::play
