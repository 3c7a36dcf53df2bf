#include <windows.h>

#include "base/windows_text.h"
#include "play/client_process.h"

namespace velmor::play {

namespace {

// The command line holds the program's own name, quoted, and nothing else: no arguments. A
// Windows path cannot hold a quote, so no escaping is needed.
std::wstring command_line_of(const std::filesystem::path& program) {
    return L"\"" + program.native() + L"\"";
}

}  // namespace

Result<void> start_detached(const std::filesystem::path& program,
                            const std::filesystem::path& working_directory) {
    return start_detached(program, working_directory, [](pid_t) {});
}

Result<void> start_detached(const std::filesystem::path& program,
                            const std::filesystem::path& working_directory,
                            const ChildReaper& reap) {
    std::wstring command_line = command_line_of(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The program file itself, whatever its extension: the system never asks the shell what
    // opens it. No handle is inherited.
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          working_directory.c_str(), &startup, &started)) {
        return fail(windows_error_text(::GetLastError()));
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    // The client runs from here on: nothing after this may report a failure.
    try {
        reap(static_cast<pid_t>(started.dwProcessId));
    } catch (...) {
        // Only told, never waited for: nothing is lost.
    }
    return success();
}

}  // namespace velmor::play
