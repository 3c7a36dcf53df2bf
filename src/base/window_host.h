#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace velmor {

// How a window's page is drawn. Software suits a page with nothing a GPU speeds up: the window
// then needs no compositing, which costs its web process tens of MiB.
enum class Rendering { Accelerated, Software };

// Settings of a window created at run time.
struct WindowSettings {
    std::string label;
    std::string title;
    std::string url;
    int width = 0;   // logical pixels
    int height = 0;  // logical pixels
    bool resizable = true;
    bool centered = false;
    Rendering rendering = Rendering::Accelerated;
};

// The windows as an operation sees them. Callable from any thread: the host does the work on
// its UI thread and waits for it on the caller's.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Finds the window with this label, shows and focuses it. False when there is none.
    virtual bool show_window(std::string_view label) = 0;

    // Creates a window; fails with the host's text.
    virtual Result<void> create_window(const WindowSettings& settings) = 0;
};

}  // namespace velmor
