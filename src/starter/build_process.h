#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/windows_handle.h"
#include "starter/standard_streams.h"

namespace velmor::starter {

// What the starter passes on to every build it starts: its own arguments as written and its
// standard streams. The environment and the working folder are the starter's too.
struct PassedOn {
    std::wstring_view arguments;
    StandardStreams streams;
};

// A build's program, started by the starter.
class BuildProcess {
public:
    // Starts the program. `started_event` names, in the build's environment only, the event it
    // sets once its window shows; empty for a build that is not on trial. Fails with the
    // system's text.
    [[nodiscard]] static Result<BuildProcess> start(const std::filesystem::path& program,
                                                    const PassedOn& passed,
                                                    const std::wstring& started_event);

    // How a wait for a build's window ended.
    enum class Window { Showed, Ended, TimedOut };

    // Waits until the event is set (Showed), the build ends first (Ended), or `bound` passes
    // (TimedOut; the build still runs). Without a bound it waits as long as the build runs.
    [[nodiscard]] Window wait_for_window(HANDLE started_event,
                                         std::optional<std::chrono::milliseconds> bound) const;

    // Ends the build at once, and waits until it has.
    void end() const;

    // Waits for the build to end; its exit status.
    [[nodiscard]] unsigned long wait_for_end() const;

private:
    explicit BuildProcess(WindowsHandle process) : m_process(std::move(process)) {}

    WindowsHandle m_process;
};

}  // namespace velmor::starter
