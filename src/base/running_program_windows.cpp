#include "base/running_program.h"

#include <windows.h>

#include <string>

#include "base/windows_text.h"

namespace velmor {

Result<std::filesystem::path> running_program_path() {
    // The path may pass MAX_PATH; the call says so by filling the whole buffer.
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return fail("GetModuleFileNameW: " + windows_error_text(::GetLastError()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace velmor
