/*
 * Checks, cuts, compares, decodes and trims text held as UTF-8 or ASCII bytes, without using the
 * locale. The functions keep no state and return new strings or plain answers. Validation comes
 * first where input is unknown: utf8_prefix and trim_white_space expect UTF-8 that is_valid_utf8
 * accepts, and do not report malformed bytes themselves.
 */
#include "base/text.h"

#include <algorithm>
#include <vector>

namespace velmor {

namespace {

// Length of the UTF-8 sequence that starts with `lead`, or 0 for a byte that cannot start one.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; leads
    // above 0xF4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point that starts at `at` in valid UTF-8, and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    char32_t value = lead;
    // The mask strips the length marker from the lead, and each continuation byte then adds six
    // bits. For C2 A0 the lead gives 2, and (2 << 6) | 0x20 is U+00A0.
    if (lead >= 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        value = lead & 0x1F;
    }
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k) {
        value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    return {value, length};
}

// Continuation bytes have the form 10xxxxxx, which no lead byte shares; this lets trim_white_space
// walk backwards to the start of a character.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = sequence_length(lead);
        // Also refuses a sequence cut off by the end of the text, before the loop below reads its
        // bytes.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        // The lead and the 10xxxxxx pattern are not enough: ED A0 80 passes both but would decode
        // to the surrogate U+D800, so its second byte, above 0x9F, refuses it.
        if (length > 1) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // Overlong forms, surrogates and values above U+10FFFF.
            if (lead == 0xE0 && second < 0xA0) return false;
            if (lead == 0xED && second > 0x9F) return false;
            if (lead == 0xF0 && second < 0x90) return false;
            if (lead == 0xF4 && second > 0x8F) return false;
        }
        i += length;
    }
    return true;
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[end]));
        // A byte that cannot start a sequence counts as one, so the loop still moves on. For "é!"
        // and a count of 1, the lead C3 takes two bytes and "é" is kept whole.
        end += length == 0 ? 1 : length;
    }
    // A sequence cut short at the end can carry `end` past the text, hence the clamp.
    return std::string(text.substr(0, std::min(end, text.size())));
}

bool is_visible_ascii(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 32 || byte > 126)) return false;
    }
    return true;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    // Lowering ASCII never changes a length, so different sizes settle it and the loop can index
    // both texts.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

std::string to_lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = lower_ascii(c);
    return lower;
}

std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%" among the last two characters is copied
        // as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            // Skips the two digits, so decoded output is not decoded again: "%2541" becomes "%41",
            // not "A".
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [code_point, length] = decode_at(text, begin);
        if (!is_white_space(code_point)) break;
        begin += length;
    }
    // Works back from the end one whole character at a time. `begin` bounds both loops, so text
    // made only of white space ends with an empty range.
    std::size_t end = text.size();
    while (end > begin) {
        // For a trailing U+00A0, stored as C2 A0, this starts on A0 and steps back to C2 before
        // decoding.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(text[start]))
            --start;
        if (!is_white_space(decode_at(text, start).first)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace velmor
