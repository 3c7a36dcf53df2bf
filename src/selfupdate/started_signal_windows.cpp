#include "selfupdate/started_signal.h"

#include <windows.h>

#include "base/windows_handle.h"
#include "base/windows_text.h"
#include "selfupdate/installed_builds.h"

namespace velmor::selfupdate {

void tell_starter_the_window_showed(const EnvironmentLookup& environment) {
    const auto name = environment(kStartedEventVariable);
    if (!name || name->empty()) return;
    const HANDLE opened = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, to_utf16(*name).c_str());
    // A starter that is gone has nothing to hear; the build's own marker says the same.
    if (opened == nullptr) return;
    const WindowsHandle event(opened);
    ::SetEvent(event.get());
}

}  // namespace velmor::selfupdate
