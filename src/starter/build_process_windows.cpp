#include "starter/build_process.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/windows_text.h"
#include "selfupdate/installed_builds.h"
#include "starter/command_line.h"

namespace velmor::starter {

namespace {

// Lets the build inherit the given handles and nothing else: the lock, the events and any
// handle the starter itself inherited stay out of it.
class InheritOnly {
public:
    explicit InheritOnly(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            m_list = list;
            if (!::UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                             m_handles.data(), m_handles.size() * sizeof(HANDLE),
                                             nullptr, nullptr)) {
                ::DeleteProcThreadAttributeList(m_list);
                m_list = nullptr;
            }
        }
    }
    ~InheritOnly() {
        if (m_list != nullptr) ::DeleteProcThreadAttributeList(m_list);
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;

    // Null when the system could not make the list: then nothing is inherited.
    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_list; }

private:
    std::vector<HANDLE> m_handles;
    std::vector<char> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

// A handle the build may inherit, or null: the system refuses to make inheritable a handle that
// is not open.
HANDLE inheritable(HANDLE handle) {
    if (handle == nullptr ||
        !::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return nullptr;
    }
    return handle;
}

}  // namespace

Result<BuildProcess> BuildProcess::start(const std::filesystem::path& program,
                                         const PassedOn& passed,
                                         const std::wstring& started_event) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.hStdInput = inheritable(passed.streams.input);
    startup.StartupInfo.hStdOutput = inheritable(passed.streams.output);
    startup.StartupInfo.hStdError = inheritable(passed.streams.error);
    std::vector<HANDLE> handles;
    for (HANDLE handle : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput,
                          startup.StartupInfo.hStdError}) {
        // The list refuses a handle named twice, as output and error often are.
        if (handle != nullptr && std::find(handles.begin(), handles.end(), handle) == handles.end())
            handles.push_back(handle);
    }
    const bool hands_streams = !handles.empty();
    const InheritOnly inherit(std::move(handles));
    DWORD flags = CREATE_SUSPENDED;
    if (hands_streams && inherit.get() != nullptr) {
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.lpAttributeList = inherit.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    // A shortcut's "Run: minimized" reaches the build.
    STARTUPINFOW own{};
    own.cb = sizeof own;
    ::GetStartupInfoW(&own);
    if (own.dwFlags & STARTF_USESHOWWINDOW) {
        startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = own.wShowWindow;
    }

    // Set, or cleared when the starter itself was given one, for the build alone: the starter
    // reads no variable of its own.
    const std::wstring variable = to_utf16(selfupdate::kStartedEventVariable);
    ::SetEnvironmentVariableW(variable.c_str(),
                              started_event.empty() ? nullptr : started_event.c_str());

    std::wstring command_line = command_line_for(program, passed.arguments);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                          startup.lpAttributeList != nullptr, flags, nullptr, nullptr,
                          &startup.StartupInfo, &started)) {
        return fail(windows_error_text(::GetLastError()));
    }
    WindowsHandle process(started.hProcess);
    const WindowsHandle thread(started.hThread);
    // The shell let the starter bring a window to the front; the build needs that right, or its
    // window could open behind the one the player clicked in.
    ::AllowSetForegroundWindow(started.dwProcessId);
    ::ResumeThread(thread.get());
    return BuildProcess(std::move(process));
}

BuildProcess::Window BuildProcess::wait_for_window(
    HANDLE started_event, std::optional<std::chrono::milliseconds> bound) const {
    const HANDLE either[] = {started_event, m_process.get()};
    const DWORD timeout = bound ? static_cast<DWORD>(bound->count()) : INFINITE;
    const DWORD woken = ::WaitForMultipleObjects(2, either, FALSE, timeout);
    if (woken == WAIT_OBJECT_0) return Window::Showed;
    // A window that showed as the time ran out counts.
    if (woken == WAIT_TIMEOUT) {
        return ::WaitForSingleObject(started_event, 0) == WAIT_OBJECT_0 ? Window::Showed
                                                                        : Window::TimedOut;
    }
    // Only a wait that failed gets here with the build still running: its end decides.
    if (woken != WAIT_OBJECT_0 + 1) ::WaitForSingleObject(m_process.get(), INFINITE);
    // A build that set the event and ended at once has both signalled: the event counts.
    return ::WaitForSingleObject(started_event, 0) == WAIT_OBJECT_0 ? Window::Showed
                                                                    : Window::Ended;
}

void BuildProcess::end() const {
    // The status says why it ended to whoever reads it: the time it had ran out.
    ::TerminateProcess(m_process.get(), ERROR_TIMEOUT);
    ::WaitForSingleObject(m_process.get(), INFINITE);
}

unsigned long BuildProcess::wait_for_end() const {
    ::WaitForSingleObject(m_process.get(), INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(m_process.get(), &status);
    return status;
}

}  // namespace velmor::starter
