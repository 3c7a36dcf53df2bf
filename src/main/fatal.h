#pragma once

#include <string_view>

namespace velmor::entry {

// Exit status after a start-up failure.
inline constexpr int kStartupFailure = 101;
// Exit status after a command line the launcher does not take.
inline constexpr int kUsageError = 2;

// Writes the text as one line on the standard error stream and ends the process with
// kStartupFailure, without running destructors under live tasks.
[[noreturn]] void fatal(std::string_view text);

// Ends the process with this status once the output streams are flushed; running tasks are
// abandoned.
[[noreturn]] void end_process(int status);

}  // namespace velmor::entry
