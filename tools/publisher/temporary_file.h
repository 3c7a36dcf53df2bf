#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace velmor::publisher {

// A file written under a unique hidden name beside its destination and renamed over it only when
// complete, so a web server serving the folder never hands out half a file. Removed when it is
// destroyed without having been committed.
class TemporaryFile {
public:
    [[nodiscard]] static Result<TemporaryFile> create_beside(
        const std::filesystem::path& destination, mode_t mode);
    ~TemporaryFile();
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] Result<void> write(std::string_view data);
    // Flushes and closes; the content can then be read back from path() before commit().
    [[nodiscard]] Result<void> close();
    // Renames over the destination (closing first if needed).
    [[nodiscard]] Result<void> commit();

private:
    TemporaryFile(int fd, std::filesystem::path path, std::filesystem::path destination)
        : m_fd(fd), m_path(std::move(path)), m_destination(std::move(destination)) {}
    int m_fd = -1;
    std::filesystem::path m_path;
    std::filesystem::path m_destination;
    bool m_committed = false;
};

// Writes `content` as the whole of `destination` through a temporary file.
[[nodiscard]] Result<void> replace_file(const std::filesystem::path& destination,
                                        std::string_view content, mode_t mode);

}  // namespace velmor::publisher
