#pragma once

#include <filesystem>
#include <optional>

#include "base/windows_handle.h"

namespace velmor::starter {

// builds\starter.lock, held by one starter at a time while it chooses a build and tries it.
// The lock goes with the handle, so a starter that dies lets the next one in.
class StarterLock {
public:
    // Waits up to a minute for the lock. Nothing when it stays taken, or when the file cannot
    // be opened at all (no builds folder): the caller then starts without a trial.
    [[nodiscard]] static std::optional<StarterLock> take(const std::filesystem::path& file);

    // Lets the next starter choose.
    void release() { m_file = WindowsHandle(); }

private:
    explicit StarterLock(WindowsHandle file) : m_file(std::move(file)) {}

    WindowsHandle m_file;
};

}  // namespace velmor::starter
