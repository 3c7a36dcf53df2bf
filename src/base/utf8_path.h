#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor {

// Text inside the launcher is UTF-8: manifest paths, environment values, log lines. A
// std::filesystem::path holds the system's own form, which on Windows is UTF-16, and there its
// constructors from char and its string() go through the ANSI code page, mangling every name it
// cannot hold. These two convert between the forms on every system; use them wherever a path
// meets text.

// The path named by UTF-8 text (on POSIX, the bytes as they are).
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);
// The path as UTF-8 text (on POSIX, the bytes as they are).
[[nodiscard]] std::string utf8_of(const std::filesystem::path& path);

}  // namespace velmor
