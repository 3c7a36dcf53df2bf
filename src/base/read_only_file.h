#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "base/result.h"

namespace velmor {

// A regular file opened for reading at any offset, from any number of threads at once (each
// read names its own offset). Other processes may still write, rename or delete it.
class ReadOnlyFile {
public:
    // Fails with the system's text, or "não é um arquivo comum" for anything but a regular file.
    [[nodiscard]] static Result<ReadOnlyFile> open(const std::filesystem::path& path);
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&&) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&&) noexcept;

    // The size when it was opened.
    [[nodiscard]] std::uint64_t size() const { return m_size; }
    // Fills `buffer` from `offset` on, short only at the end of the file: the count read.
    [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset,
                                              std::span<std::uint8_t> buffer) const;

private:
    struct Handle;
    ReadOnlyFile(std::unique_ptr<Handle> handle, std::uint64_t size);
    std::unique_ptr<Handle> m_handle;
    std::uint64_t m_size = 0;
};

}  // namespace velmor
