#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::selfupdate {

// A launcher build's version: numbers joined by dots ("3.10.0"), compared number by number, so
// that 3.10.0 is newer than 3.9.1 and 3.1 is 3.1.0. The text is also a folder name on the
// player's disk and part of a URL, which is why nothing else is taken.
class LauncherVersion {
public:
    // Fails for anything but 1 to 4 numbers of at most 9 digits each, joined by single dots.
    [[nodiscard]] static std::optional<LauncherVersion> read(std::string_view text);

    [[nodiscard]] const std::string& text() const { return m_text; }

    friend std::strong_ordering operator<=>(const LauncherVersion& a,
                                                          const LauncherVersion& b);
    friend bool operator==(const LauncherVersion& a, const LauncherVersion& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    LauncherVersion(std::string text, std::vector<std::uint32_t> numbers);

    std::string m_text;
    std::vector<std::uint32_t> m_numbers;
};

}  // namespace velmor::selfupdate
