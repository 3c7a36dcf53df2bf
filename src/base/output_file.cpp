/*
 * Wraps a POSIX descriptor for a file that is written from start to end and then made durable.
 * Calls run from create through write to sync_and_close, after which the object owns nothing and
 * takes no more data. An object destroyed before that closes the file unsynced and leaves it on
 * disk.
 */
#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace velmor {

Result<OutputFile> OutputFile::create(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return fail(os_error(errno));
    // Owned from here on, so a failing fchmod below still closes the descriptor.
    OutputFile file(fd);
    // open applies `mode` only to a new file and takes the umask off it; fchmod does neither.
    if (::fchmod(fd, mode) != 0) return fail(os_error(errno));
    return file;
}

OutputFile::~OutputFile() {
    if (m_fd >= 0) ::close(m_fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Result<void> OutputFile::write(std::string_view data) {
    while (!data.empty()) {
        // write may take fewer bytes than it is given; the loop then goes on with the rest.
        const ssize_t written = ::write(m_fd, data.data(), data.size());
        if (written < 0) {
            // Interrupted before anything was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return success();
}

Result<void> OutputFile::sync_and_close() {
    // Given up first, so that the destructor cannot close the same number again, by then perhaps
    // another file's.
    const int fd = std::exchange(m_fd, -1);
    if (::fsync(fd) != 0) {
        // Saved because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        return fail(os_error(code));
    }
    // A delayed write error can still surface here.
    if (::close(fd) != 0) return fail(os_error(errno));
    return success();
}

void sync_folder(const std::filesystem::path& folder) {
    // A rename changes the folder, not the file, so syncing the file alone does not cover it.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace velmor
