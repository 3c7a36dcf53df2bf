#pragma once

#include <windows.h>

namespace velmor::starter {

// The standard handles whoever started the starter gave it (a redirection, a pipe), which it
// hands on to the build. Null where it gave none.
struct StandardStreams {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

// Read before the starter attaches to any console: a console's handles are the build's to open.
[[nodiscard]] StandardStreams given_standard_streams();

// Started from a console without redirection, the starter attaches to it, so that the build,
// which attaches to its parent's console, prints --version and --help there, and so does the
// starter's own failure. Streams that were given stay as they are.
void attach_parent_console(const StandardStreams& given);

}  // namespace velmor::starter
