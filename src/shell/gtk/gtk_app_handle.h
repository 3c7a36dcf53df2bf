#pragma once

#include "shell/app_handle.h"

namespace velmor::shell::gtk {

class Application;

// The application as workers see it: every call is handed to the UI thread.
class GtkAppHandle : public AppHandle {
public:
    explicit GtkAppHandle(Application& app) : m_app(app) {}

    void emit(std::string_view event, const nlohmann::json& payload) override;
    bool show_window(std::string_view label) override;
    Result<void> create_window(const WindowSettings& settings) override;

private:
    Application& m_app;  // lives until the process exits
};

}  // namespace velmor::shell::gtk
