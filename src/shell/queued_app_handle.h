#pragma once

#include "shell/app_handle.h"

namespace velmor::shell {

class Application;

// The application as workers see it: every call is queued on the application's UI queue, and a
// call with a result waits for it on the calling worker.
class QueuedAppHandle final : public AppHandle {
public:
    explicit QueuedAppHandle(Application& app) : m_app(app) {}

    void emit(std::string_view event, const nlohmann::json& payload) override;
    bool show_window(std::string_view label) override;
    // The window exists at once; its web view may come later, and the caller waits for it.
    Result<void> create_window(const WindowSettings& settings) override;

private:
    Application& m_app;  // lives until the process exits
};

}  // namespace velmor::shell
