/*
 * Reads up to max_bytes bytes of a regular file with POSIX calls. The path is opened once, then
 * the descriptor is checked with fstat and read in pieces until the limit or the end of the file.
 * A missing path is a success holding no string, while system errors and other file types are
 * failures with a text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "base/file_descriptor.h"
#include "base/regular_file.h"

namespace velmor {

namespace {

constexpr const char* kNotRegular = "não é um arquivo comum";

std::string error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

Result<std::optional<std::string>> read_regular_file_start(const std::filesystem::path& path,
                                                           std::size_t max_bytes, LinkAtPath link) {
    const int no_follow = link == LinkAtPath::Refuse ? O_NOFOLLOW : 0;
    // Non-blocking, so opening a FIFO returns without waiting for a writer and the type check
    // below can refuse it; close-on-exec keeps the descriptor out of programs started later.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_follow));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
        // O_NOFOLLOW's answer for a link at the path.
        if (errno == ELOOP && link == LinkAtPath::Refuse) return fail(kNotRegular);
        return fail(error_text(errno));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fail(error_text(errno));
    // Asked of the open descriptor rather than the path, so the answer holds for the very file
    // read below even if the path is replaced meanwhile. Folders open for reading too and are
    // refused here.
    if (!S_ISREG(status.st_mode)) return fail(kNotRegular);
    std::string content;
    std::array<char, 4096> buffer{};
    while (content.size() < max_bytes) {
        const std::size_t wanted = std::min(buffer.size(), max_bytes - content.size());
        const ssize_t count = ::read(fd.get(), buffer.data(), wanted);
        // A signal came before a byte was read: nothing is lost by trying again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(error_text(errno));
        if (count == 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return std::optional<std::string>(std::move(content));
}

}  // namespace velmor
