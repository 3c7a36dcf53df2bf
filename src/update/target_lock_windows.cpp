#include <windows.h>

#include "base/windows_text.h"
#include "update/target_lock.h"

namespace velmor::update {

// The lock belongs to the handle: a second run in this same process, with a handle of its own,
// is refused too. Windows drops it when the handle closes or the process ends.
struct TargetLock::Held {
    explicit Held(HANDLE opened) : handle(opened) {}
    ~Held() { ::CloseHandle(handle); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    HANDLE handle;
};

TargetLock::TargetLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}
TargetLock::~TargetLock() = default;
TargetLock::TargetLock(TargetLock&&) noexcept = default;
TargetLock& TargetLock::operator=(TargetLock&&) noexcept = default;

Result<TargetLock> TargetLock::acquire(const std::filesystem::path& target) {
    const std::filesystem::path file = target / kLockFile;
    // Shared for reading and writing: the lock, not the sharing mode, keeps a second run out, so
    // that it gets the launcher's own text rather than a sharing violation.
    const HANDLE handle = ::CreateFileW(
        file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail("bloquear pasta: " + windows_error_text(::GetLastError()));
    }
    auto held = std::make_unique<Held>(handle);
    OVERLAPPED whole_file{};
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole_file)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_LOCK_VIOLATION) {
            return fail("outra instalação ou atualização do jogo já está em andamento nesta pasta");
        }
        return fail("bloquear pasta: " + windows_error_text(code));
    }
    return TargetLock(std::move(held));
}

}  // namespace velmor::update
