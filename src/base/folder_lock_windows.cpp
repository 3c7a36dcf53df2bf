#include <windows.h>

#include "base/folder_lock.h"
#include "base/windows_handle.h"
#include "base/windows_text.h"

namespace velmor {

// Windows drops the lock when the handle closes or the process ends.
struct FolderLock::Held {
    WindowsHandle handle;
};

FolderLock::FolderLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}
FolderLock::~FolderLock() = default;
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;

void FolderLock::release() {
    m_held.reset();
}

Result<FolderLock, LockRefusal> FolderLock::take(const std::filesystem::path& file) {
    // Shared for reading, writing and deleting: the lock, not the sharing mode, keeps another
    // holder out, so that it learns the file is held rather than meet a sharing violation. Not
    // inheritable (no security attributes), so a program the holder starts never holds it.
    auto held = std::make_unique<Held>(Held{WindowsHandle(
        ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr))});
    if (!held->handle.valid()) {
        return fail_with(LockRefusal{.held_elsewhere = false,
                                     .system_text = windows_error_text(::GetLastError())});
    }
    OVERLAPPED whole_file{};
    if (!::LockFileEx(held->handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      MAXDWORD, MAXDWORD, &whole_file)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_LOCK_VIOLATION)
            return fail_with(LockRefusal{.held_elsewhere = true, .system_text = {}});
        return fail_with(
            LockRefusal{.held_elsewhere = false, .system_text = windows_error_text(code)});
    }
    return FolderLock(std::move(held));
}

}  // namespace velmor
