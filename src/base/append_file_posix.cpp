#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/append_file.h"
#include "base/file_descriptor.h"

namespace velmor {

namespace {

void write_all(int fd, std::string_view data) noexcept {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

struct AppendFile::Handle {
    FileDescriptor fd;
};

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
AppendFile::~AppendFile() = default;
AppendFile::AppendFile(AppendFile&&) noexcept = default;
AppendFile& AppendFile::operator=(AppendFile&&) noexcept = default;

Result<AppendFile> AppendFile::open_private(const std::filesystem::path& path) {
    ::chmod(path.parent_path().c_str(), 0700);
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return fail("abrir " + path.string() + ": " + os_error(errno));
    return AppendFile(std::make_unique<Handle>(Handle{std::move(fd)}));
}

std::optional<std::uint64_t> AppendFile::size() const {
    struct stat status {};
    if (::fstat(m_handle->fd.get(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

void AppendFile::append(std::string_view data) noexcept {
    write_all(m_handle->fd.get(), data);
}

void write_to_standard_error(std::string_view data) noexcept {
    write_all(STDERR_FILENO, data);
}

}  // namespace velmor
