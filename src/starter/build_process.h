#pragma once

#include <filesystem>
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

    // Waits until the event is set (true) or the build ends first (false), with no time limit:
    // a slow first start (a cold disk, a virus scan of a new program) must never be cut short.
    [[nodiscard]] bool wait_for_window(HANDLE started_event) const;

    // Waits for the build to end; its exit status.
    [[nodiscard]] unsigned long wait_for_end() const;

private:
    explicit BuildProcess(WindowsHandle process) : m_process(std::move(process)) {}

    WindowsHandle m_process;
};

}  // namespace velmor::starter
