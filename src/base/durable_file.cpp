#include "base/durable_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace velmor {

DurableFile::DurableFile(FileDescriptor fd, std::filesystem::path path,
                         std::filesystem::path destination, Leftover leftover)
    : m_fd(std::move(fd)),
      m_path(std::move(path)),
      m_destination(std::move(destination)),
      m_leftover(leftover) {}

Result<DurableFile> DurableFile::create_beside(const std::filesystem::path& destination,
                                               mode_t mode) {
    return create_beside(destination, mode, "." + destination.filename().string() + ".");
}

Result<DurableFile> DurableFile::create_beside(const std::filesystem::path& destination,
                                               mode_t mode, std::string_view prefix) {
    std::string pattern = (destination.parent_path() / (std::string(prefix) + "XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) return fail(os_error(errno));
    DurableFile file(std::move(fd), pattern, destination, Leftover::Remove);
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
    return open_exclusive(temporary, destination, mode, Leftover::Keep);
}

Result<DurableFile> DurableFile::open_exclusive(std::filesystem::path temporary,
                                                std::filesystem::path destination, mode_t mode,
                                                Leftover leftover) {
    FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid()) return fail(os_error(errno));
    DurableFile file(std::move(fd), std::move(temporary), std::move(destination), leftover);
    if (auto moded = file.set_mode(mode); !moded) return fail(moded.error());
    return file;
}

DurableFile::~DurableFile() {
    m_fd = FileDescriptor();
    if (!m_done && m_leftover == Leftover::Remove && !m_path.empty()) ::unlink(m_path.c_str());
}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : m_fd(std::move(other.m_fd)),
      m_path(std::exchange(other.m_path, {})),
      m_destination(std::move(other.m_destination)),
      m_leftover(other.m_leftover),
      m_done(other.m_done) {}

void DurableFile::failed_with(int code) {
    // Kept, a half-written file would hold the disk full until the next run removes it.
    if (code == ENOSPC || code == EDQUOT) m_leftover = Leftover::Remove;
}

Result<void> DurableFile::write(std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(m_fd.get(), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            failed_with(code);
            return fail(os_error(code));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return success();
}

Result<void> DurableFile::set_mode(mode_t mode) {
    if (::fchmod(m_fd.get(), mode) != 0) return fail(os_error(errno));
    return success();
}

Result<void> DurableFile::sync() {
    if (!m_fd.valid()) return success();
    if (::fsync(m_fd.get()) != 0) {
        const int code = errno;
        m_fd = FileDescriptor();
        failed_with(code);
        return fail(os_error(code));
    }
    // A delayed write error can still surface here.
    if (::close(m_fd.release()) != 0) {
        const int code = errno;
        failed_with(code);
        return fail(os_error(code));
    }
    return success();
}

Result<void> DurableFile::commit() {
    FolderSyncs now;
    return commit(now);
}

Result<void> DurableFile::commit(FolderSyncs& later) {
    if (auto synced = sync(); !synced) return synced;
    if (std::rename(m_path.c_str(), m_destination.c_str()) != 0) return fail(os_error(errno));
    m_done = true;
    later.add(m_destination.parent_path());
    return success();
}

void DurableFile::abandon() {
    m_fd = FileDescriptor();
    ::unlink(m_path.c_str());
    m_done = true;
}

Result<void> replace_file(const std::filesystem::path& destination, std::string_view content,
                          mode_t mode) {
    auto file = DurableFile::create_beside(destination, mode);
    if (!file) return fail(file.error());
    if (auto written = file->write(content); !written) return written;
    return file->commit();
}

void sync_folder(const std::filesystem::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

void FolderSyncs::add(const std::filesystem::path& folder) {
    m_folders.insert(folder);
}

void FolderSyncs::flush() noexcept {
    for (const auto& folder : m_folders)
        sync_folder(folder);
    m_folders.clear();
}

}  // namespace velmor
