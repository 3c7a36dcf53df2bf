#include <windows.h>

#include "base/environment.h"
#include "base/windows_text.h"

namespace velmor {

EnvironmentLookup process_environment() {
    // The wide variables are the real ones: the narrow copies the C library keeps lose what the
    // code page cannot hold.
    return [](std::string_view name) -> std::optional<std::string> {
        const std::wstring wide_name = to_utf16(name);
        std::wstring value(64, L'\0');
        while (true) {
            ::SetLastError(ERROR_SUCCESS);
            const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                           static_cast<DWORD>(value.size()));
            if (length == 0) {
                if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
                return std::string();
            }
            // Too small: the length asked for counts the terminating NUL.
            if (length >= value.size()) {
                value.resize(length);
                continue;
            }
            value.resize(length);
            return from_utf16(value);
        }
    };
}

}  // namespace velmor
