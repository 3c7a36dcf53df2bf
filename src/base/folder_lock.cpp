/*
 * Polls take() until it succeeds, fails for a reason other than another holder, or patience runs
 * out.
 */
#include "base/folder_lock.h"

#include <thread>

namespace velmor {

namespace {

constexpr std::chrono::milliseconds kRetry{50};

}  // namespace

Result<FolderLock, LockRefusal> FolderLock::wait(const std::filesystem::path& file,
                                                 std::chrono::milliseconds patience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (true) {
        auto lock = take(file);
        // Tested after each try: zero patience still tries once, and 120 ms tries at about 0, 50,
        // 100 and 150.
        if (lock || !lock.error().held_elsewhere || std::chrono::steady_clock::now() >= give_up) {
            return lock;
        }
        std::this_thread::sleep_for(kRetry);
    }
}

}  // namespace velmor
