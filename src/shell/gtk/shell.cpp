#include "shell/gtk/shell.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/gtk/application.h"

namespace velmor::shell::gtk {

namespace {

struct Ready {
    Application& app;
    const SetupHook& setup;
    std::optional<std::string> failure;
};

gboolean on_ready(gpointer data) {
    auto& ready = *static_cast<Ready*>(data);
    try {
        for (const auto& settings : ready.app.context().windows) {
            auto created = ready.app.create_window(settings);
            if (!created) {
                ready.failure = created.error();
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            }
        }
        ready.setup(ready.app.handle());
    } catch (const std::exception& error) {
        ready.failure = error.what();
        gtk_main_quit();
    } catch (...) {
        ready.failure = "unknown exception";
        gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
}

std::string display_failure() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    std::string text = "cannot open the display";
    if (x11 != nullptr && *x11 != '\0') text += std::string(" DISPLAY=") + x11;
    if (wayland != nullptr && *wayland != '\0') text += std::string(" WAYLAND_DISPLAY=") + wayland;
    return text;
}

}  // namespace

Result<void> open_display(const Identity& identity) {
    g_set_prgname(identity.identifier.c_str());
    g_set_application_name(identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail(display_failure());
    return success();
}

Shell::Shell(const AppContext& context, const Dispatcher& dispatcher)
    : m_app(std::make_unique<Application>(context, dispatcher)) {}

Shell::~Shell() = default;

Result<void> Shell::run(const SetupHook& setup) {
    Ready ready{*m_app, setup, std::nullopt};
    g_idle_add(on_ready, &ready);
    gtk_main();
    if (ready.failure) return fail(*ready.failure);
    return success();
}

}  // namespace velmor::shell::gtk
