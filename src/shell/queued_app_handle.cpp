#include "shell/queued_app_handle.h"

#include <string>

#include "shell/application.h"
#include "shell/bridge.h"

namespace velmor::shell {

void QueuedAppHandle::emit(std::string_view event, const nlohmann::json& payload) {
    // Encoded on the emitting thread; an event that cannot be encoded or handed over is dropped,
    // never raised.
    try {
        std::string message = event_message(nlohmann::json(event).dump(), payload.dump());
        m_app.ui_queue().post(
            [&app = m_app, message = std::move(message)] { app.broadcast(message); });
    } catch (...) {
    }
}

bool QueuedAppHandle::show_window(std::string_view label) {
    return m_app.ui_queue().run_and_wait<bool>(
        [&app = m_app, label = std::string(label)] { return app.present(label); });
}

Result<void> QueuedAppHandle::create_window(const WindowSettings& settings) {
    return m_app.ui_queue().run_and_wait<Result<void>>(
        [&app = m_app, settings](const std::function<void(Result<void>)>& done) {
            app.create_window(settings, done);
        });
}

}  // namespace velmor::shell
