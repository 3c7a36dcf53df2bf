#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "base/durable_file.h"
#include "base/file_descriptor.h"

namespace velmor {

struct DurableFile::OpenFile {
    FileDescriptor fd;
    off_t written = 0;            // bytes written so far
    off_t writeback_started = 0;  // the first byte no writeback was asked for yet
};

void DurableFile::CloseFile::operator()(OpenFile* file) const noexcept {
    delete file;
}

namespace {

bool is_want_of_space(int code) {
    return code == ENOSPC || code == EDQUOT;
}

// A large file's data is sent to the disk while the rest is still being written, so the flush
// at its end waits for the last stretch only, not for all of it at once.
constexpr off_t kWritebackStretch = 8 << 20;

void start_writeback(int fd, off_t offset, off_t length) {
    // Only a hint: nothing waits for it, and a failure shows again at the flush.
    (void)::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace

Result<DurableFile> DurableFile::create_beside(const std::filesystem::path& destination,
                                               mode_t mode, std::string_view prefix) {
    std::string pattern = (destination.parent_path() / (std::string(prefix) + "XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) return fail(os_error(errno));
    DurableFile file(OpenFilePtr(new OpenFile{std::move(fd)}), pattern, destination,
                     Leftover::Remove);
    if (auto moded = file.set_mode(mode); !moded) return fail(moded.error());
    return file;
}

Result<DurableFile> DurableFile::create_named(const std::filesystem::path& temporary,
                                              const std::filesystem::path& destination,
                                              mode_t mode) {
    // Emptying in place would write through a link or into a file another name shares, and
    // opening a FIFO there would block: a new file replaces whatever stands at the name.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
        return fail(os_error(errno));
    }
    // Readable too, or it could not be mapped for writing.
    FileDescriptor fd(
        ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid()) return fail(os_error(errno));
    DurableFile file(OpenFilePtr(new OpenFile{std::move(fd)}), temporary, destination,
                     Leftover::Keep);
    if (auto moded = file.set_mode(mode); !moded) return fail(moded.error());
    return file;
}

void DurableFile::close_and_forget() noexcept {
    m_file.reset();
    if (!m_done && m_leftover == Leftover::Remove && !m_path.empty()) ::unlink(m_path.c_str());
}

Result<void> DurableFile::write(std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(m_file->fd.get(), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            if (is_want_of_space(code)) failed_for_want_of_space();
            return fail(os_error(code));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
        m_file->written += written;
    }
    if (m_file->written - m_file->writeback_started >= kWritebackStretch) {
        start_writeback(m_file->fd.get(), m_file->writeback_started,
                        m_file->written - m_file->writeback_started);
        m_file->writeback_started = m_file->written;
    }
    return success();
}

Result<void> DurableFile::resize(std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return fail(os_error(EFBIG));
    const int fd = m_file->fd.get();
    const auto length = static_cast<off_t>(size);
    if (::ftruncate(fd, length) != 0) {
        const int code = errno;
        if (is_want_of_space(code)) failed_for_want_of_space();
        return fail(os_error(code));
    }
    if (length == 0) return success();
    // Takes the blocks now: a page written through a mapping that finds no block ends the
    // process (SIGBUS). It answers with the error rather than errno.
    int code = 0;
    do {
        code = ::posix_fallocate(fd, 0, length);
    } while (code == EINTR);
    if (code != 0) {
        if (is_want_of_space(code)) failed_for_want_of_space();
        return fail(os_error(code));
    }
    return success();
}

std::intptr_t DurableFile::native_handle() const {
    return m_file->fd.get();
}

Result<void> DurableFile::set_mode(mode_t mode) {
    if (::fchmod(m_file->fd.get(), mode) != 0) return fail(os_error(errno));
    return success();
}

Result<void> DurableFile::sync() {
    if (!m_file || !m_file->fd.valid()) return success();
    FileDescriptor& fd = m_file->fd;
    if (::fsync(fd.get()) != 0) {
        const int code = errno;
        fd = FileDescriptor();
        if (is_want_of_space(code)) failed_for_want_of_space();
        return fail(os_error(code));
    }
    // A delayed write error can still surface here.
    if (::close(fd.release()) != 0) {
        const int code = errno;
        if (is_want_of_space(code)) failed_for_want_of_space();
        return fail(os_error(code));
    }
    return success();
}

Result<void> DurableFile::commit(FolderSyncs& later) {
    if (auto synced = sync(); !synced) return synced;
    if (std::rename(m_path.c_str(), m_destination.c_str()) != 0) return fail(os_error(errno));
    m_done = true;
    later.add(m_destination.parent_path());
    return success();
}

void DurableFile::abandon() {
    m_file.reset();
    ::unlink(m_path.c_str());
    m_done = true;
}

void sync_folder(const std::filesystem::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

}  // namespace velmor
