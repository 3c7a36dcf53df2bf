#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "base/result.h"

namespace velmor {

class DurableFile;

// Files' bytes mapped into memory, so that a file of any size is read or written in place with
// no buffer of its size: the system pages it in from the file and writes it back there. An
// empty file gives an empty span (neither system maps a view of no bytes). Failures are the
// system's texts; callers add their prefix.

// One view of a file's bytes, unmapped when it goes.
class MappedView {
public:
    MappedView() = default;
    MappedView(void* address, std::size_t size) : m_address(address), m_size(size) {}
    ~MappedView();
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    [[nodiscard]] std::uint8_t* data() const { return static_cast<std::uint8_t*>(m_address); }
    [[nodiscard]] std::size_t size() const { return m_size; }

private:
    void* m_address = nullptr;  // none for an empty file
    std::size_t m_size = 0;
};

// The whole of a regular file, read-only, opened as ReadOnlyFile::open opens it (a FIFO, a
// device or a folder is refused in its words). Its bytes are the file's as long as nobody
// shortens or rewrites the file while it is mapped; a page lost to a shortened file ends the
// process when it is read (SIGBUS, an in-page error on Windows). The launcher maps only files
// of the game folder whose lock it holds.
class ReadOnlyMapping {
public:
    [[nodiscard]] static Result<ReadOnlyMapping> map(const std::filesystem::path& path);

    [[nodiscard]] std::span<const std::uint8_t> bytes() const {
        return {m_view.data(), m_view.size()};
    }

private:
    explicit ReadOnlyMapping(MappedView view) : m_view(std::move(view)) {}
    MappedView m_view;
};

// A durable file given exactly `size` bytes (DurableFile::resize: zeros, the disk space taken
// at once) and mapped for writing. Call flush() once the bytes are written, then let the mapping
// go before the durable file's sync() and commit(): Windows replaces no file that is mapped.
class WritableMapping {
public:
    [[nodiscard]] static Result<WritableMapping> map(DurableFile& file, std::uint64_t size);

    [[nodiscard]] std::span<std::uint8_t> bytes() const { return {m_view.data(), m_view.size()}; }
    // Hands the written pages to the system's writeback, so that the durable file's sync(),
    // which waits for the disk, finds them all.
    [[nodiscard]] Result<void> flush();

private:
    explicit WritableMapping(MappedView view) : m_view(std::move(view)) {}
    MappedView m_view;
};

}  // namespace velmor
