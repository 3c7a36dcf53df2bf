#include "starter/starter_lock.h"

#include <windows.h>

namespace velmor::starter {

namespace {

// A trial holds the lock until the build's window shows, which a slow first start can take a while
// to do; past a minute this start goes on without a trial rather than keep the player waiting.
constexpr ULONGLONG kWaitMilliseconds = 60'000;
constexpr DWORD kRetryMilliseconds = 50;

}  // namespace

std::optional<StarterLock> StarterLock::take(const std::filesystem::path& file) {
    // Not inheritable (no security attributes), so a build the starter runs never holds it.
    WindowsHandle handle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return std::nullopt;
    const ULONGLONG give_up = ::GetTickCount64() + kWaitMilliseconds;
    while (true) {
        OVERLAPPED whole_file{};
        if (::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         MAXDWORD, MAXDWORD, &whole_file)) {
            return StarterLock(std::move(handle));
        }
        if (::GetLastError() != ERROR_LOCK_VIOLATION || ::GetTickCount64() >= give_up) {
            return std::nullopt;
        }
        ::Sleep(kRetryMilliseconds);
    }
}

}  // namespace velmor::starter
