#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"

namespace velmor {

// Why a lock file was not locked.
struct LockRefusal {
    bool held_elsewhere = false;  // another holder has it
    std::string system_text;      // otherwise: why the file could not be opened or locked
};

// One holder at a time per lock file, across threads and processes: an exclusive advisory lock
// on the whole file, held while this object lives (or until release) and dropped by the system
// when the process ends, however it ends (flock on Linux, LockFileEx on Windows). The lock belongs
// to the open file, so a second holder in this same process is refused too. The file is made
// when missing, and a link at its place is not followed.
class FolderLock {
public:
    // Fails at once when another holds the file.
    [[nodiscard]] static Result<FolderLock, LockRefusal> take(const std::filesystem::path& file);

    // Tries again every few milliseconds while another holds the file, for up to `patience`.
    [[nodiscard]] static Result<FolderLock, LockRefusal> wait(const std::filesystem::path& file,
                                                              std::chrono::milliseconds patience);

    // Lets the next holder in.
    void release();

    ~FolderLock();
    FolderLock(FolderLock&&) noexcept;
    FolderLock& operator=(FolderLock&&) noexcept;

private:
    // The open lock file: a descriptor holding a flock, or a HANDLE holding a LockFileEx lock.
    struct Held;
    explicit FolderLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> m_held;
};

}  // namespace velmor
