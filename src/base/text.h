#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor {

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// The first `count` Unicode scalar values of a valid UTF-8 text (all of it if shorter).
[[nodiscard]] std::string utf8_prefix(std::string_view text, std::size_t count);

// Unicode lower-casing of a valid UTF-8 text: full, special casings included, with ICU on Linux;
// Windows' own simple mappings of the invariant locale there.
[[nodiscard]] std::string to_lower_unicode(std::string_view text);

// A header value is usable as text only when every byte is visible ASCII (32..126) or a tab.
[[nodiscard]] bool is_visible_ascii(std::string_view text);

// Case-insensitive comparison of ASCII names (header names).
[[nodiscard]] bool iequals_ascii(std::string_view a, std::string_view b);

// A-Z lowered; every other byte as it is (schemes and host names).
[[nodiscard]] std::string to_lower_ascii(std::string_view text);

// Each "%" and two hex digits as the byte they name; a "%" without two hex digits stays as it is.
[[nodiscard]] std::string percent_decoded(std::string_view text);

// Leading and trailing characters with the Unicode White_Space property removed from a valid
// UTF-8 text; inner ones stay. A byte-order mark is not white space.
[[nodiscard]] std::string trim_white_space(std::string_view text);

}  // namespace velmor
