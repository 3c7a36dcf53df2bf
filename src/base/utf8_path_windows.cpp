/*
 * Converts between UTF-8 text and the UTF-16 Windows paths hold, through to_utf16 and from_utf16.
 */
#include "base/utf8_path.h"
#include "base/windows_text.h"

namespace velmor {

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(to_utf16(text));
}

std::string utf8_of(const std::filesystem::path& path) {
    return from_utf16(path.native());
}

}  // namespace velmor
