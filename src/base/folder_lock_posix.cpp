/*
 * Takes a non-blocking flock on a descriptor the FolderLock then owns; closing it, by release(),
 * destruction or move assignment, lets the lock go, while the file stays on disk.
 */
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "base/file_descriptor.h"
#include "base/folder_lock.h"

namespace velmor {

struct FolderLock::Held {
    FileDescriptor fd;
};

FolderLock::FolderLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}
FolderLock::~FolderLock() = default;
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;

void FolderLock::release() {
    m_held.reset();
}

Result<FolderLock, LockRefusal> FolderLock::take(const std::filesystem::path& file) {
    // A program started with a copy of this descriptor would keep the lock held after release(),
    // hence O_CLOEXEC.
    FileDescriptor fd(
        ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.valid())
        return fail_with(LockRefusal{.held_elsewhere = false, .system_text = os_error(errno)});
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Kept apart from real failures because wait() tries again only for this one.
        if (errno == EWOULDBLOCK)
            return fail_with(LockRefusal{.held_elsewhere = true, .system_text = {}});
        return fail_with(LockRefusal{.held_elsewhere = false, .system_text = os_error(errno)});
    }
    return FolderLock(std::make_unique<Held>(Held{std::move(fd)}));
}

}  // namespace velmor
