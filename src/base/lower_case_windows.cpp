#include <windows.h>

#include "base/text.h"
#include "base/windows_text.h"

namespace velmor {

std::string to_lower_unicode(std::string_view text) {
    // The invariant locale's lower-casing: Windows' own, with its simple mappings (no special
    // casing that lengthens a text, as U+0130 does elsewhere).
    const std::wstring wide = to_utf16(text);
    if (wide.empty()) return std::string(text);
    const int size = static_cast<int>(wide.size());
    const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(), size,
                                       nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return std::string(text);
    std::wstring lower(static_cast<std::size_t>(length), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(), size, lower.data(),
                    length, nullptr, nullptr, 0);
    return from_utf16(lower);
}

}  // namespace velmor
