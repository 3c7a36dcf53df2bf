#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/window_host.h"

namespace velmor::shell {

// The running application as tasks see it: its windows, and the event broadcast to its pages.
// Every member may be called from any thread; the backend hands the work to the UI thread and,
// where a result is needed, waits for it on the calling worker (never on the UI thread).
class AppHandle : public WindowHost {
public:
    // Encodes the payload on the calling thread and broadcasts it to every page that listens.
    // Delivery is in emission order per calling task. Never fails the caller: a broadcast that
    // cannot be made is dropped.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// Copies share one application and stay valid for the life of the process.
using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace velmor::shell
