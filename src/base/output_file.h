#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"
#include "base/result.h"

namespace velmor {

// A file being written by a download: created or emptied, written chunk by chunk, then flushed
// to stable storage and closed. Failures are the operating system's texts; callers add their
// prefix.
class OutputFile {
public:
    // Creates or empties the file and gives it exactly `mode`, whatever mode an earlier file of
    // that name had.
    [[nodiscard]] static Result<OutputFile> create(const std::filesystem::path& path, mode_t mode);

    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;

    [[nodiscard]] Result<void> write(std::string_view data);
    // Data and metadata reach the disk before the file is checked or renamed.
    [[nodiscard]] Result<void> sync_and_close();

private:
    explicit OutputFile(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// Flushes a folder's entries, so that a rename into it survives a crash. Best effort.
void sync_folder(const std::filesystem::path& folder);

}  // namespace velmor
