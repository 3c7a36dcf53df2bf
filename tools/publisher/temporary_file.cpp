/*
 * Publishes files by writing to a temporary neighbour and renaming it into place. The object owns
 * the descriptor and the temporary name: write() fills it, close() flushes it to disk, and
 * commit() closes if needed, then renames. replace_file() runs the whole sequence for content
 * already in memory.
 */
#include "publisher/temporary_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "base/output_file.h"

namespace velmor::publisher {

Result<TemporaryFile> TemporaryFile::create_beside(const std::filesystem::path& destination,
                                                   mode_t mode) {
    // For client/manifest.json this gives client/.manifest.json.XXXXXX, whose X's mkostemp
    // overwrites in place. Sharing the folder keeps the rename within one file system.
    std::string pattern =
        (destination.parent_path() / ("." + destination.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail(destination.string() + ": " + os_error(errno));
    // From here the object owns the file, so a failing fchmod still closes and removes it.
    TemporaryFile file(fd, pattern, destination);
    // mkostemp makes 0600; the web server must be able to read what is published.
    if (::fchmod(fd, mode) != 0) return fail(destination.string() + ": " + os_error(errno));
    return file;
}

TemporaryFile::~TemporaryFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed && !m_path.empty()) ::unlink(m_path.c_str());
}

// The source keeps descriptor -1 and an empty path, so its destructor neither closes nor unlinks
// anything.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::exchange(other.m_path, {})),
      m_destination(std::move(other.m_destination)),
      m_committed(other.m_committed) {}

Result<void> TemporaryFile::write(std::string_view data) {
    while (!data.empty()) {
        // May take fewer bytes than offered; the loop carries on with the rest.
        const ssize_t written = ::write(m_fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(m_destination.string() + ": " + os_error(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return success();
}

Result<void> TemporaryFile::close() {
    if (m_fd < 0) return success();
    // Cleared first, so neither a second close() nor the destructor closes the descriptor again.
    const int fd = std::exchange(m_fd, -1);
    if (::fsync(fd) != 0) {
        // Saved because the close below may overwrite errno.
        const int code = errno;
        ::close(fd);
        return fail(m_destination.string() + ": " + os_error(code));
    }
    if (::close(fd) != 0) return fail(m_destination.string() + ": " + os_error(errno));
    return success();
}

Result<void> TemporaryFile::commit() {
    if (auto closed = close(); !closed) return closed;
    if (std::rename(m_path.c_str(), m_destination.c_str()) != 0) {
        return fail(m_destination.string() + ": " + os_error(errno));
    }
    // Set only after the rename succeeds; until then the destructor removes the temporary file.
    m_committed = true;
    sync_folder(m_destination.parent_path());
    return success();
}

// On an early return the destination keeps its old content.
Result<void> replace_file(const std::filesystem::path& destination, std::string_view content,
                          mode_t mode) {
    auto file = TemporaryFile::create_beside(destination, mode);
    if (!file) return fail(file.error());
    if (auto written = file->write(content); !written) return written;
    return file->commit();
}

}  // namespace velmor::publisher
