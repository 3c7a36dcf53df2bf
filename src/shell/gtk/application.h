#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"
#include "shell/application.h"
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

// The GTK application: GTK windows with a WebKit web view each, all on one web-view profile.
// Windows are made at once: `created` is called before create_window returns.
class Application final : public shell::Application {
public:
    Application(const AppContext& context, const Dispatcher& dispatcher, const UiQueue& queue);

    void create_window(const WindowSettings& settings,
                       std::function<void(Result<void>)> created) override;
    bool present(std::string_view label) override;
    void broadcast(const std::string& message) override;
    // The window and page origin of one of our web views; nothing for a view we do not know.
    [[nodiscard]] std::optional<RequestSource> source_of(WebKitWebView* view) const;
    [[nodiscard]] RequestSource source_of(const Window& window) const;

    // Called when GTK destroys a window; the last one ends the event loop.
    void forget(Window* window);

    // Windows join the GTK application registered under the id, so the desktop ties them to
    // it. The application outlives this object.
    void join(GtkApplication* application) { m_application = application; }

private:
    [[nodiscard]] Result<void> make_window(const WindowSettings& settings);

    GObjectPtr<WebKitWebContext> m_web_context;
    GObjectPtr<GdkPixbuf> m_icon;
    GtkApplication* m_application = nullptr;
    std::vector<std::unique_ptr<Window>> m_windows;
};

}  // namespace velmor::shell::gtk
