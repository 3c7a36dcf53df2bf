#include "shell/gtk/shell.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/gtk/application.h"
#include "shell/gtk/gobject_ptr.h"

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

// A second start of the launcher in this session: its windows come forward, and a configured
// window the player closed meanwhile opens again.
void on_activate(GApplication*, gpointer data) {
    auto& app = *static_cast<Application*>(data);
    try {
        for (const auto& settings : app.context().windows) {
            if (!app.present(settings.label)) (void)app.create_window(settings);
        }
    } catch (...) {
        // The running launcher carries on as it was.
    }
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

struct Shell::Registration {
    GObjectPtr<GtkApplication> application;
};

Shell::Shell(const AppContext& context, const Dispatcher& dispatcher)
    : m_context(context), m_dispatcher(dispatcher) {}

Shell::~Shell() = default;

Result<RunOutcome> Shell::run(const SetupHook& setup, Uniqueness uniqueness) {
    m_registration = std::make_unique<Registration>();
    m_registration->application = adopt(gtk_application_new(
        m_context.identity.identifier.c_str(),
        uniqueness == Uniqueness::None ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS));
    GApplication* application = G_APPLICATION(m_registration->application.get());
    // Without a session bus GLib registers the application as a lone one: it runs as before.
    GError* raw_error = nullptr;
    const bool registered = g_application_register(application, nullptr, &raw_error);
    const GErrorPtr error(raw_error);
    if (registered && g_application_get_is_remote(application)) {
        g_application_activate(application);
        // The activation is a message on the bus: it must leave before the process does.
        if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        return RunOutcome::HandedOver;
    }

    m_app = std::make_unique<Application>(m_context, m_dispatcher);
    if (registered) {
        g_signal_connect(application, "activate", G_CALLBACK(on_activate), m_app.get());
        m_app->join(m_registration->application.get());
    }

    Ready ready{*m_app, setup, std::nullopt};
    g_idle_add(on_ready, &ready);
    gtk_main();
    if (ready.failure) return fail(*ready.failure);
    return RunOutcome::Ended;
}

}  // namespace velmor::shell::gtk
