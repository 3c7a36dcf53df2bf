#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"

namespace velmor {

// The one answer for anything at a path that is not a regular file.
inline constexpr std::string_view kNotRegularFile = "não é um arquivo comum";

// Whether a link at the path itself is followed or refused like any other file that is not
// regular.
enum class LinkAtPath { Follow, Refuse };

// A regular file opened for reading at any offset, from any number of threads at once (each
// read names its own offset). Others may still read, write, rename or delete it meanwhile: a
// reader never stands in their way. The one way the launcher opens a file to read it.
class ReadOnlyFile {
public:
    // The regular file at `path`; nothing when there is none (the file, or a folder on its
    // path, is missing). Fails with the system's text when it cannot be opened or is a folder
    // (what the system says of a folder opened as a file), and with kNotRegularFile for a
    // device, a FIFO (never waited for) or, when refused, a link.
    [[nodiscard]] static Result<std::optional<ReadOnlyFile>> open_if_present(
        const std::filesystem::path& path, LinkAtPath link);
    // The same, with a missing file an error in the system's words.
    [[nodiscard]] static Result<ReadOnlyFile> open(const std::filesystem::path& path);

    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&&) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&&) noexcept;

    // The size when it was opened.
    [[nodiscard]] std::uint64_t size() const { return m_size; }
    // Fills `buffer` from `offset` on, short only at the end of the file: the count read.
    [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset,
                                              std::span<std::uint8_t> buffer) const;
    // The open file as the system knows it, for a mapping of it (base/mapped_file.h): a
    // descriptor, or a HANDLE on Windows.
    [[nodiscard]] std::intptr_t native_handle() const;

private:
    enum class WhenMissing { Nothing, Fails };
    [[nodiscard]] static Result<std::optional<ReadOnlyFile>> open_regular(
        const std::filesystem::path& path, LinkAtPath link, WhenMissing missing);

    struct Handle;
    ReadOnlyFile(std::unique_ptr<Handle> handle, std::uint64_t size);
    std::unique_ptr<Handle> m_handle;
    std::uint64_t m_size = 0;
};

}  // namespace velmor
