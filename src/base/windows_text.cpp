/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into UTF-8 messages. The
 * way to UTF-16 uses the system's conversion, while the way back is encoded by hand, so that lone
 * surrogates are kept as three-byte sequences. Error messages come from the system as UTF-16 and
 * take that same way back.
 */
#include "base/windows_text.h"

#include <windows.h>

#include <memory>

namespace velmor {

std::wstring to_utf16(std::string_view text) {
    // MultiByteToWideChar treats a size of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The first call, without a buffer, only measures. As the size is passed explicitly, no
    // terminator is counted or written.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string from_utf16(std::wstring_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    auto put = [&](char32_t code_point) {
        if (code_point < 0x80) {
            utf8 += static_cast<char>(code_point);
        } else if (code_point < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code_point >> 6));
            utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
        } else if (code_point < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (code_point >> 12));
            utf8 += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (code_point >> 18));
            utf8 += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code_point & 0x3F));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(text[i]);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        // A high surrogate is joined only with a low one right after it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600, which `put` writes as F0 9F 98 80; the extra step of `i`
        // skips the low half.
        if (high && i + 1 < text.size()) {
            const char32_t next = static_cast<char16_t>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                put(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        put(unit);  // a lone surrogate too: see the header
    }
    return utf8;
}

std::string windows_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
    // argument, hence the cast of a pointer to the pointer.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Frees the system's buffer with LocalFree on each return, after the result has been copied
    // out of it; a null buffer is left alone.
    const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(buffer, &::LocalFree);
    if (length == 0) return "Windows error " + std::to_string(code);
    std::wstring_view text(buffer, length);
    // System messages usually end in a line break, which would split the text they are put into.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.remove_suffix(1);
    return from_utf16(text);
}

}  // namespace velmor
