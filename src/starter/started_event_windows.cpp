#include "starter/started_event.h"

#include <windows.h>

#include "base/windows_text.h"

namespace velmor::starter {

Result<StartedEvent> StartedEvent::create(unsigned attempt) {
    // The process id and the start time make the name unique in the session; the build runs in
    // the same session, so Local\ is where it looks.
    const std::wstring name = L"Local\\VelmorOT-started-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(attempt);
    // Manual reset: once set it stays set, whoever looks. Not inheritable.
    const HANDLE created = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (created == nullptr) return fail("CreateEventW: " + windows_error_text(::GetLastError()));
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    WindowsHandle event(created);
    // Another process's event under this name is no signal from the build.
    if (existed) return fail("CreateEventW: another process has " + from_utf16(name));
    return StartedEvent(name, std::move(event));
}

}  // namespace velmor::starter
