#pragma once

#include <string_view>

namespace velmor::starter {

// Whether the arguments, as written on the command line, ask the launcher for work it does in
// the console and ends without a window (--help, --version, --verify, --repair, --diagnose). Such
// a run says nothing of whether a build opens its window: it is never a trial, so a verify that
// finds a damaged file (1), a server out of reach (3) or a repair longer than a trial's bound
// cannot mark a good build failed.
[[nodiscard]] bool is_console_run(std::wstring_view arguments);

}  // namespace velmor::starter
