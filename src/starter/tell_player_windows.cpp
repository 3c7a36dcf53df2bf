/*
 * Reports a failure on standard error, then in a box.
 */
#include "starter/tell_player.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "base/windows_text.h"

namespace velmor::starter {

void tell_player(std::string_view text) {
    std::fprintf(stderr, "velmor-launcher: %.*s\n", static_cast<int>(text.size()), text.data());
    // The box blocks until it is closed, so the line goes out first.
    std::fflush(stderr);
    ::MessageBoxW(nullptr, to_utf16(text).c_str(), L"VelmorOT Launcher", MB_OK | MB_ICONERROR);
}

}  // namespace velmor::starter
