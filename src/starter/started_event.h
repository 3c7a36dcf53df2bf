#pragma once

#include <string>

#include "base/result.h"
#include "base/windows_handle.h"

namespace velmor::starter {

// An event of this session with a name no other process uses, which a build on trial opens by
// name and sets once its window shows.
class StartedEvent {
public:
    // `attempt` tells apart the events of one starter. Fails with the system's text.
    [[nodiscard]] static Result<StartedEvent> create(unsigned attempt);

    [[nodiscard]] const std::wstring& name() const { return m_name; }
    [[nodiscard]] HANDLE handle() const { return m_event.get(); }

private:
    StartedEvent(std::wstring name, WindowsHandle event)
        : m_name(std::move(name)), m_event(std::move(event)) {}

    std::wstring m_name;
    WindowsHandle m_event;
};

}  // namespace velmor::starter
