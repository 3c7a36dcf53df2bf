#pragma once

#include <cstdio>

namespace velmor {

// Whether `stream` writes to a terminal (a console on Windows) rather than to a file or a pipe:
// only there may a line be drawn again in place.
[[nodiscard]] bool is_terminal(std::FILE* stream);

}  // namespace velmor
