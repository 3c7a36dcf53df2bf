/*
 * Splits the address with WinHTTP and joins the parts again, filling in a missing path between the
 * two steps. The parts point into the UTF-16 copy and the local root text, so both must live until
 * the join is done.
 */
#include <windows.h>
#include <winhttp.h>

#include "base/windows_text.h"
#include "play/web_address.h"

namespace velmor::play {

Result<std::string> normalised_web_address(std::string_view text) {
    const std::wstring wide = to_utf16(text);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Lengths of -1: each part is pointed at inside `wide`, not copied.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength =
        parts.dwPasswordLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
            static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        return fail("invalid URL " + std::string(text) + ": " +
                    windows_error_text(::GetLastError()));
    }
    // A site's root is "/", as the page would write it.
    wchar_t root[] = L"/";
    if (parts.dwUrlPathLength == 0) {
        parts.lpszUrlPath = root;
        parts.dwUrlPathLength = 1;
    }
    DWORD length = 0;
    ::WinHttpCreateUrl(&parts, 0, nullptr, &length);
    std::wstring normalised(length, L'\0');
    if (!::WinHttpCreateUrl(&parts, 0, normalised.data(), &length)) {
        return fail("invalid URL: " + windows_error_text(::GetLastError()));
    }
    // The successful call sets the length without the zero, 13 in that example, so this drops the
    // spare character.
    normalised.resize(length);
    return from_utf16(normalised);
}

}  // namespace velmor::play
