#include <windows.h>

#include "base/windows_handle.h"
#include "base/windows_text.h"
#include "update/target_lock.h"

namespace velmor::update {

// The lock belongs to the handle: a second run in this same process, with a handle of its own,
// is refused too. Windows drops it when the handle closes or the process ends.
struct TargetLock::Held {
    WindowsHandle handle;
};

TargetLock::TargetLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}
TargetLock::~TargetLock() = default;
TargetLock::TargetLock(TargetLock&&) noexcept = default;
TargetLock& TargetLock::operator=(TargetLock&&) noexcept = default;

Result<TargetLock> TargetLock::acquire(const std::filesystem::path& target) {
    const std::filesystem::path file = target / kLockFile;
    // Shared for reading and writing: the lock, not the sharing mode, keeps a second run out, so
    // that it gets the launcher's own text rather than a sharing violation.
    auto held = std::make_unique<Held>(WindowsHandle(::CreateFileW(
        file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!held->handle.valid()) {
        return fail("bloquear pasta: " + windows_error_text(::GetLastError()));
    }
    OVERLAPPED whole_file{};
    if (!::LockFileEx(held->handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      MAXDWORD, MAXDWORD, &whole_file)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_LOCK_VIOLATION) {
            return fail("outra instalação ou atualização do jogo já está em andamento nesta pasta");
        }
        return fail("bloquear pasta: " + windows_error_text(code));
    }
    return TargetLock(std::move(held));
}

}  // namespace velmor::update
