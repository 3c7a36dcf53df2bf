/*
 * Reads the start of a regular file into a string through ReadOnlyFile, which does the opening and
 * the type checks. A failure to open or read is passed on with its text, and an absent file gives
 * an empty optional, which differs from the empty string of an empty file.
 */
#include "base/regular_file.h"

#include <algorithm>
#include <array>

namespace velmor {

Result<std::optional<std::string>> read_regular_file_start(const std::filesystem::path& path,
                                                           std::size_t max_bytes, LinkAtPath link) {
    auto opened = ReadOnlyFile::open_if_present(path, link);
    if (!opened) return fail(opened.error());
    if (!opened->has_value()) return std::optional<std::string>();
    const ReadOnlyFile& file = *opened.value();
    std::string content;
    std::array<std::uint8_t, 4096> buffer{};
    while (content.size() < max_bytes) {
        // With max_bytes 5000 the first pass asks for up to 4096 bytes and, if it gets them, the
        // next for 904. The bytes collected so far are also the file offset, so a short read
        // resumes where it stopped.
        const std::size_t wanted = std::min(buffer.size(), max_bytes - content.size());
        auto count = file.read_at(content.size(), std::span(buffer.data(), wanted));
        if (!count) return fail(count.error());
        if (count.value() == 0) break;
        content.append(reinterpret_cast<const char*>(buffer.data()), count.value());
    }
    return std::optional<std::string>(std::move(content));
}

}  // namespace velmor
