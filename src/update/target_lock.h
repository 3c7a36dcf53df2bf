#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/result.h"

namespace velmor::update {

// The lock file, directly in the target directory.
inline constexpr std::string_view kLockFile = "_launcher.lock";

// One run at a time per target directory, across threads and processes: an exclusive advisory
// lock on a small file in it, held while this object lives and released by the system when the
// process ends, however it ends (flock on Linux, LockFileEx on Windows).
class TargetLock {
public:
    // Fails at once when another run holds the directory: "outra instalação ou atualização do
    // jogo já está em andamento nesta pasta"; or with "bloquear pasta: " and the system's text.
    [[nodiscard]] static Result<TargetLock> acquire(const std::filesystem::path& target);

    ~TargetLock();
    TargetLock(TargetLock&&) noexcept;
    TargetLock& operator=(TargetLock&&) noexcept;

private:
    // The open lock file: a descriptor holding a flock, or a HANDLE holding a LockFileEx lock.
    struct Held;
    explicit TargetLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> m_held;
};

}  // namespace velmor::update
