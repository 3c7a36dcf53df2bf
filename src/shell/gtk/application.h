#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"
#include "shell/app_handle.h"
#include "shell/dispatcher.h"
#include "shell/gtk/gobject_ptr.h"

namespace velmor::shell::gtk {

class Application;

// One open window and its web view. GTK owns the widgets; this record lives until the window is
// destroyed and is the user data of the signals that need to know which window speaks.
struct Window {
    Application* app = nullptr;
    std::string label;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
};

// The running application: windows, web views and the web-view profile they share. Every member
// runs on the UI thread; workers reach it through the handle. Lives until the process exits.
class Application {
public:
    Application(const AppContext& context, const Dispatcher& dispatcher);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    [[nodiscard]] const AppContext& context() const { return m_context; }
    [[nodiscard]] const Dispatcher& dispatcher() const { return m_dispatcher; }
    [[nodiscard]] AppHandlePtr handle() const { return m_handle; }

    [[nodiscard]] Result<void> create_window(const WindowSettings& settings);
    // Shows and focuses the window; false when there is none with this label.
    bool present(std::string_view label);
    // Delivers an event to every page allowed to listen.
    void broadcast(const std::string& name_json, const std::string& payload_json);
    // The window and page origin of one of our web views; nothing for a view we do not know.
    [[nodiscard]] std::optional<RequestSource> source_of(WebKitWebView* view) const;
    [[nodiscard]] RequestSource source_of(const Window& window) const;

    // Called when GTK destroys a window; the last one ends the event loop.
    void forget(Window* window);

    // Windows join the GTK application registered under the id, so the desktop ties them to
    // it. The application outlives this object.
    void join(GtkApplication* application) { m_application = application; }

private:
    const AppContext& m_context;
    const Dispatcher& m_dispatcher;
    GObjectPtr<WebKitWebContext> m_web_context;
    GObjectPtr<GdkPixbuf> m_icon;
    GtkApplication* m_application = nullptr;
    std::vector<std::unique_ptr<Window>> m_windows;
    AppHandlePtr m_handle;
};

}  // namespace velmor::shell::gtk
