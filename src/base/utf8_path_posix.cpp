#include "base/utf8_path.h"

namespace velmor {

// POSIX names are bytes, and the launcher's text is their UTF-8 reading: nothing to convert.

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string utf8_of(const std::filesystem::path& path) {
    return path.native();
}

}  // namespace velmor
