#include <io.h>
#include <windows.h>

#include "base/terminal.h"

namespace velmor {

bool is_terminal(std::FILE* stream) {
    const int descriptor = ::_fileno(stream);
    if (descriptor < 0) return false;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
    // A character device may be NUL or a serial port too: only a console has a console mode.
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace velmor
