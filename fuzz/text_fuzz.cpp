// The text helpers every outside text goes through: UTF-8 validation, prefixes, lower-casing,
// trimming and ASCII comparison, over any bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/text.h"
#include "support.h"

namespace {

using velmor::fuzz::check;
using velmor::fuzz::code_points;

// nlohmann's encoder checks UTF-8 on its own: a second opinion.
bool encoder_accepts(const std::string& text) {
    try {
        // Building the json value does not look at the bytes; dump() with its default strict
        // handler does, and throws type_error on ill-formed UTF-8.
        static_cast<void>(nlohmann::json(text).dump());
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// Bytes of 0x80 and up pass through unchanged, so UTF-8 sequences stay whole.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// `text` must be valid UTF-8, or code_points would not count its characters. `count` may exceed
// the total: "aé" has 2 code points in 3 bytes, so a count of 5 must give back both.
void check_prefixes(const std::string& text, std::size_t count) {
    const std::size_t total = code_points(text);
    const std::string prefix = velmor::utf8_prefix(text, count);
    check(velmor::is_valid_utf8(prefix), "a prefix of valid UTF-8 is valid");
    check(text.starts_with(prefix), "a prefix is a prefix");
    check(code_points(prefix) == std::min(count, total), "a prefix has the asked length");
    check(velmor::utf8_prefix(text, count + 1).starts_with(prefix), "prefixes grow by one");
}

void check_valid_text(const std::string& text, std::size_t count) {
    check_prefixes(text, 0);
    check_prefixes(text, count);
    check_prefixes(text, code_points(text));

    const std::string lower = velmor::to_lower_unicode(text);
    check(velmor::is_valid_utf8(lower), "lower-casing keeps UTF-8");
    check(velmor::to_lower_unicode(lower) == lower, "lower-casing twice changes nothing");
    // Only ASCII texts are compared, since lower_ascii leaves letters beyond A-Z alone. The cast
    // matters where char is signed: a byte of 0x80 or more would be negative and pass as ASCII.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        check(lower == lower_ascii(text), "ASCII lower-cases as ASCII");
    }

    const std::string trimmed = velmor::trim_white_space(text);
    check(trimmed.size() <= text.size(), "trimming never lengthens");
    // A text trimmed to nothing passes too, as find places an empty string at 0.
    check(text.find(trimmed) != std::string::npos, "trimming keeps a part of the text");
    check(velmor::is_valid_utf8(trimmed), "trimming keeps UTF-8");
    check(velmor::trim_white_space(trimmed) == trimmed, "trimming twice changes nothing");
}

void check_iequals(std::string_view a, std::string_view b) {
    const bool equal = velmor::iequals_ascii(a, b);
    check(equal == velmor::iequals_ascii(b, a), "case-insensitive equality is symmetric");
    // Holds both ways, so a missed match fails as well as a false one.
    check(equal == (lower_ascii(a) == lower_ascii(b)), "equal exactly up to ASCII case");
    check(velmor::iequals_ascii(a, lower_ascii(a)), "a text equals its lower-case form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const bool valid = velmor::is_valid_utf8(text);
    check(valid == encoder_accepts(text), "UTF-8 validity agrees with the JSON encoder");
    if (velmor::is_visible_ascii(text)) check(valid, "visible ASCII is UTF-8");
    // An empty input has no data[0] to read. Otherwise the count is 0 to 15: a text starting with
    // 'a' (97) gives 1.
    if (valid) check_valid_text(text, size == 0 ? 0 : data[0] % 16);

    // Lower-casing also meets texts that are not UTF-8 (diagnostics); it must not fail on them.
    static_cast<void>(velmor::to_lower_unicode(text));

    const std::size_t half = size / 2;
    // The cut is by bytes and may split a sequence. An odd size gives unequal lengths, 5 bytes
    // making 2 and 3, so only even sizes can match, as "aBAb" does.
    check_iequals(std::string_view(text).substr(0, half), std::string_view(text).substr(half));
    return 0;
}
