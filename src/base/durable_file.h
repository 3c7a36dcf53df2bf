#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace velmor {

// A file that replaces its destination whole or not at all: written under a temporary name in
// the destination's folder, flushed to stable storage, then committed by a rename and a flush of
// the folder, so that after a crash the destination holds its old or its new content. Failures
// are the operating system's texts; callers add their prefix.
class FolderSyncs;

class DurableFile {
public:
    // Under a fresh unique name `<prefix>XXXXXX` beside the destination (by default
    // ".<destination's name>."). Removed when it is neither committed nor abandoned.
    [[nodiscard]] static Result<DurableFile> create_beside(const std::filesystem::path& destination,
                                                           mode_t mode);
    [[nodiscard]] static Result<DurableFile> create_beside(const std::filesystem::path& destination,
                                                           mode_t mode, std::string_view prefix);

    // Under a fixed temporary name, replacing whatever stands there (never writing through it:
    // a link, a file another name shares, a FIFO). Left in place when it is neither committed nor
    // abandoned, so a failed run leaves it where the next one looks, unless a write or the flush
    // found the disk or the quota full: then it goes, or the disk would stay full. A file that is
    // its own destination (a download kept as it is) passes the same path twice and is never
    // committed.
    [[nodiscard]] static Result<DurableFile> create_named(const std::filesystem::path& temporary,
                                                          const std::filesystem::path& destination,
                                                          mode_t mode);

    ~DurableFile();
    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&&) = delete;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

    [[nodiscard]] Result<void> write(std::string_view data);
    // Gives the file exactly `size` bytes, those past what was written zero, with the space for
    // them taken on the disk now: a file then written in place (a mapping of it,
    // base/mapped_file.h) meets no full disk later, which would end the process rather than
    // fail a write. A full disk here fails with the same rule as a write. Before sync().
    [[nodiscard]] Result<void> resize(std::uint64_t size);
    // The open file as the system knows it, for what writes it in place: a descriptor, or a
    // HANDLE on Windows. Opened for reading too. Only before sync(), which closes it.
    [[nodiscard]] std::intptr_t native_handle() const;
    // Gives the file exactly `mode` (the process's umask plays no part). Before sync(). Windows
    // has no such bits: there a file takes its folder's access rules, and this does nothing.
    [[nodiscard]] Result<void> set_mode(mode_t mode);
    // Data and metadata reach the disk, then the file is closed; its content can then be read
    // back from path() before commit().
    [[nodiscard]] Result<void> sync();
    // Syncs if not done yet, renames over the destination and flushes the folder.
    [[nodiscard]] Result<void> commit();
    // The same, but the folder's flush joins `later`: for many files committed in a row, whose
    // folders need flushing once, before the run reports its result.
    [[nodiscard]] Result<void> commit(FolderSyncs& later);
    // Removes the temporary file; a failure to remove it is ignored.
    void abandon();
    // Whether a write or the flush failed because the disk or the quota was full.
    [[nodiscard]] bool lacked_space() const { return m_lacked_space; }

private:
    // The open file as the system knows it: a descriptor, or a HANDLE on Windows.
    struct OpenFile;
    struct CloseFile {
        void operator()(OpenFile* file) const noexcept;
    };
    using OpenFilePtr = std::unique_ptr<OpenFile, CloseFile>;
    enum class Leftover { Remove, Keep };
    // Notes a failed write or flush: a full disk turns a kept leftover into one removed, or the
    // disk would stay full until the next run.
    void failed_for_want_of_space();
    DurableFile(OpenFilePtr file, std::filesystem::path path, std::filesystem::path destination,
                Leftover leftover);
    // Closes the file, and removes it when it is neither committed nor abandoned and its
    // leftover is not kept.
    void close_and_forget() noexcept;

    OpenFilePtr m_file;
    std::filesystem::path m_path;
    std::filesystem::path m_destination;
    Leftover m_leftover;
    bool m_done = false;  // committed or abandoned
    bool m_lacked_space = false;
};

// A durable file that is never committed, for what a step keeps on the disk only while it works
// (a download read back through a mapping of its own): removed however the step ends, where a
// file of a fixed name would otherwise stay until the next run.
class ScratchFile {
public:
    explicit ScratchFile(DurableFile file) : m_file(std::move(file)) {}
    ~ScratchFile() { m_file.abandon(); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    [[nodiscard]] DurableFile& file() { return m_file; }

private:
    DurableFile m_file;
};

// Writes `content` as the whole of `destination` through a durable file.
[[nodiscard]] Result<void> replace_file(const std::filesystem::path& destination,
                                        std::string_view content, mode_t mode);

// Flushes a folder's entries, so that a rename into it survives a crash. Best effort.
void sync_folder(const std::filesystem::path& folder);

// Folders whose renames still need flushing, each flushed once by flush() or at the latest when
// this goes away. Until then a crash may undo a rename, never leave part of a file.
class FolderSyncs {
public:
    FolderSyncs() = default;
    ~FolderSyncs() { flush(); }
    FolderSyncs(const FolderSyncs&) = delete;
    FolderSyncs& operator=(const FolderSyncs&) = delete;

    void add(const std::filesystem::path& folder);
    void flush() noexcept;

private:
    std::set<std::filesystem::path> m_folders;
};

}  // namespace velmor
