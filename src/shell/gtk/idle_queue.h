#pragma once

#include <functional>

#include "shell/ui_queue.h"

namespace velmor::shell::gtk {

// The UI queue of the GTK backend: idle sources of the default main context, which the main
// loop runs.
class IdleQueue final : public UiQueue {
public:
    void post(std::function<void()> work) const override;
};

}  // namespace velmor::shell::gtk
