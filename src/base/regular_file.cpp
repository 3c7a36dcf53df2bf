#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "base/file_descriptor.h"

namespace velmor {

namespace {

std::string error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
        return fail(error_text(errno));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fail(error_text(errno));
    if (!S_ISREG(status.st_mode)) return fail("não é um arquivo comum");
    std::string content;
    std::array<char, 4096> buffer{};
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(error_text(errno));
        if (count == 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return std::optional<std::string>(std::move(content));
}

}  // namespace velmor
