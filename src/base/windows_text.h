#pragma once

#include <string>
#include <string_view>

namespace velmor {

// Windows takes and gives UTF-16; everything inside the launcher is UTF-8. These convert at each
// call of the system, and only there.

// UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD.
[[nodiscard]] std::wstring to_utf16(std::string_view text);

// UTF-16 to UTF-8. A lone surrogate, which Windows allows in names and variables, is written as
// the three bytes it would take if it were a character: the result is then not valid UTF-8, and
// the rules that refuse text that is not Unicode see it.
[[nodiscard]] std::string from_utf16(std::wstring_view text);

// The system's message for an error code (GetLastError's), without its line break.
[[nodiscard]] std::string windows_error_text(unsigned long code);

}  // namespace velmor
