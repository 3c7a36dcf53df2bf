/*
 * Lower-cases UTF-8 text with ICU by way of UTF-16. Each of the three conversions is called twice,
 * first without a buffer to learn the length and then to fill one. The caller gets the text back
 * unchanged when a filling call fails.
 */
#include <unicode/ustring.h>

#include <vector>

#include "base/text.h"

namespace velmor {

std::string to_lower_unicode(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16_length = 0;
    u_strFromUTF8(nullptr, 0, &utf16_length, text.data(), static_cast<int32_t>(text.size()),
                  &status);
    // Asking for the size leaves a buffer overflow error in `status`, and ICU functions do nothing
    // when handed a failure. Malformed UTF-8 is reported again by the filling call.
    status = U_ZERO_ERROR;
    std::vector<UChar> utf16(static_cast<std::size_t>(utf16_length) + 1);
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), nullptr, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::string(text);

    // Lower-casing can lengthen a text (U+0130 becomes two code points): ask for the size first.
    status = U_ZERO_ERROR;
    // The empty locale is ICU's root locale, so the result does not change with the user's
    // language, as "I" would in Turkish.
    const int32_t lower_length = u_strToLower(nullptr, 0, utf16.data(), utf16_length, "", &status);
    status = U_ZERO_ERROR;
    std::vector<UChar> lower(static_cast<std::size_t>(lower_length) + 1);
    u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(), utf16_length, "",
                 &status);
    if (U_FAILURE(status)) return std::string(text);

    status = U_ZERO_ERROR;
    int32_t utf8_length = 0;
    u_strToUTF8(nullptr, 0, &utf8_length, lower.data(), lower_length, &status);
    status = U_ZERO_ERROR;
    std::string result(static_cast<std::size_t>(utf8_length), '\0');
    // The extra 1 is the NUL that std::string keeps behind its last character.
    u_strToUTF8(result.data(), utf8_length + 1, nullptr, lower.data(), lower_length, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(text);
    return result;
}

}  // namespace velmor
