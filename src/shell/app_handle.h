#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmor::shell {

// Settings of a window created at run time.
struct WindowSettings {
    std::string label;
    std::string title;
    std::string url;
    int width = 0;   // logical pixels
    int height = 0;  // logical pixels
    bool resizable = true;
    bool centered = false;
};

// The running application as tasks see it. Every member may be called from any thread; the
// backend hands the work to the UI thread and, where a result is needed, waits for it on the
// calling worker (never on the UI thread).
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Encodes the payload on the calling thread and broadcasts it to every page that listens.
    // Delivery is in emission order per calling task. Never fails the caller: a broadcast that
    // cannot be made is dropped.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

    // Finds the window with this label, shows and focuses it. False when there is none.
    virtual bool show_window(std::string_view label) = 0;

    // Creates a window; fails with the shell's text.
    virtual Result<void> create_window(const WindowSettings& settings) = 0;
};

// Copies share one application and stay valid for the life of the process.
using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace velmor::shell
