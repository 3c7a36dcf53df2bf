/*
 * Turns dotted version text into a list of numbers and orders two such lists. New values come only
 * from the parser, as the constructor is private, so the comparison can rely on one to four
 * numbers that fit in 32 bits. The text is kept as it was given, so two versions can be equal and
 * still differ in text.
 */
#include "selfupdate/launcher_version.h"

#include <algorithm>
#include <charconv>

namespace velmor::selfupdate {

namespace {

constexpr std::size_t kMostNumbers = 4;
// Nine digits reach 999999999 at most, which fits in 32 bits, so the conversion in read cannot
// overflow.
constexpr std::size_t kMostDigits = 9;

}  // namespace

LauncherVersion::LauncherVersion(std::string text, std::vector<std::uint32_t> numbers)
    : m_text(std::move(text)), m_numbers(std::move(numbers)) {}

std::optional<LauncherVersion> LauncherVersion::read(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    std::size_t start = 0;
    while (true) {
        // Without a further dot, find gives npos and min makes it the end of the text, so the last
        // part is cut like the others. "3..1" and "3." both yield an empty part, which is refused.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, dot - start);
        const bool digits = std::all_of(part.begin(), part.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
        if (part.empty() || part.size() > kMostDigits || !digits) return std::nullopt;
        std::uint32_t number = 0;
        std::from_chars(part.data(), part.data() + part.size(), number);
        numbers.push_back(number);
        if (numbers.size() > kMostNumbers) return std::nullopt;
        if (dot == text.size()) break;
        start = dot + 1;
    }
    return LauncherVersion(std::string(text), std::move(numbers));
}

std::strong_ordering operator<=>(const LauncherVersion& a, const LauncherVersion& b) {
    const std::size_t count = std::max(a.m_numbers.size(), b.m_numbers.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t left = i < a.m_numbers.size() ? a.m_numbers[i] : 0;
        const std::uint32_t right = i < b.m_numbers.size() ? b.m_numbers[i] : 0;
        if (left != right) return left <=> right;
    }
    return std::strong_ordering::equal;
}

}  // namespace velmor::selfupdate
