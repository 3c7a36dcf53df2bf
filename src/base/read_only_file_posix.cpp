#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.h"
#include "base/read_only_file.h"

namespace velmor {

struct ReadOnlyFile::Handle {
    FileDescriptor fd;
};

ReadOnlyFile::ReadOnlyFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : m_handle(std::move(handle)), m_size(size) {}
ReadOnlyFile::~ReadOnlyFile() = default;
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&&) noexcept = default;
ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&&) noexcept = default;

Result<std::optional<ReadOnlyFile>> ReadOnlyFile::open_regular(const std::filesystem::path& path,
                                                               LinkAtPath link,
                                                               WhenMissing missing) {
    // Non-blocking, so a FIFO or a device standing at the path cannot hold the caller.
    const int no_follow = link == LinkAtPath::Refuse ? O_NOFOLLOW : 0;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_follow));
    if (!fd.valid()) {
        const int code = errno;
        // ENOTDIR: a file stands where a folder of the path should be, so the path is absent.
        if ((code == ENOENT || code == ENOTDIR) && missing == WhenMissing::Nothing)
            return std::optional<ReadOnlyFile>();
        // O_NOFOLLOW's answer for a link at the path.
        if (code == ELOOP && link == LinkAtPath::Refuse) return fail(std::string(kNotRegularFile));
        return fail(os_error(code));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fail(os_error(errno));
    // Linux opens a folder for reading too: refused in the words Linux has for it.
    if (S_ISDIR(status.st_mode)) return fail(os_error(EISDIR));
    if (!S_ISREG(status.st_mode)) return fail(std::string(kNotRegularFile));
    return std::optional<ReadOnlyFile>(ReadOnlyFile(std::make_unique<Handle>(Handle{std::move(fd)}),
                                                    static_cast<std::uint64_t>(status.st_size)));
}

Result<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset,
                                          std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t count = ::pread(m_handle->fd.get(), buffer.data() + done,
                                      buffer.size() - done, static_cast<off_t>(offset + done));
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::intptr_t ReadOnlyFile::native_handle() const {
    return m_handle->fd.get();
}

}  // namespace velmor
