#include "starter/started_event.h"

#include <windows.h>

namespace velmor::starter {

std::optional<StartedEvent> StartedEvent::create(unsigned attempt) {
    // The process id and the start time make the name unique in the session; the build runs in
    // the same session, so Local\ is where it looks.
    const std::wstring name = L"Local\\VelmorOT-started-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64()) + L"-" +
                              std::to_wstring(attempt);
    // Manual reset: once set it stays set, whoever looks. Not inheritable.
    const HANDLE created = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (created == nullptr) return std::nullopt;
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    WindowsHandle event(created);
    // Another process's event under this name is no signal from the build.
    if (existed) return std::nullopt;
    return StartedEvent(name, std::move(event));
}

}  // namespace velmor::starter
