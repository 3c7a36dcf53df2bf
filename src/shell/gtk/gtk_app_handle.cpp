#include "shell/gtk/gtk_app_handle.h"

#include "shell/gtk/application.h"
#include "shell/gtk/ui_thread.h"

namespace velmor::shell::gtk {

void GtkAppHandle::emit(std::string_view event, const nlohmann::json& payload) {
    // Encoded on the emitting thread; an event that cannot be encoded or handed over is dropped,
    // never raised.
    try {
        std::string name_json = nlohmann::json(event).dump();
        std::string payload_json = payload.dump();
        post_to_ui(
            [&app = m_app, name_json = std::move(name_json),
             payload_json = std::move(payload_json)] { app.broadcast(name_json, payload_json); });
    } catch (...) {
    }
}

bool GtkAppHandle::show_window(std::string_view label) {
    return run_on_ui<bool>(
        [&app = m_app, label = std::string(label)] { return app.present(label); });
}

Result<void> GtkAppHandle::create_window(const WindowSettings& settings) {
    return run_on_ui<Result<void>>(
        [&app = m_app, settings] { return app.create_window(settings); });
}

}  // namespace velmor::shell::gtk
