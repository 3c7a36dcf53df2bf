#include <windows.h>

#include <cstdio>
#include <string>

#include "base/windows_text.h"
#include "main/outcome_notice.h"

namespace velmor::entry {

namespace {

bool has_stream(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void tell_outcome(Outcome outcome, std::string_view text) {
    const DWORD stream = outcome == Outcome::Done ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    // A console the launcher attached to at its start counts as a stream.
    if (has_stream(stream) || ::GetConsoleWindow() != nullptr) {
        std::fprintf(outcome == Outcome::Done ? stdout : stderr, "%s\n", std::string(text).c_str());
        return;
    }
    const std::wstring message = to_utf16(text);
    ::MessageBoxW(nullptr, message.c_str(), L"VelmorOT",
                  MB_OK | (outcome == Outcome::Done ? MB_ICONINFORMATION : MB_ICONERROR));
}

}  // namespace velmor::entry
