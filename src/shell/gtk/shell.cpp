// The shell on GTK 3 and WebKitGTK.

#include "shell/shell.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/application.h"
#include "shell/gtk/command_line.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/idle_queue.h"
#include "shell/gtk/library_versions.h"

namespace velmor::shell {

namespace gtk {

namespace {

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

// A second start of the launcher in this session.
void on_activate(GApplication*, gpointer data) {
    static_cast<Application*>(data)->present_configured();
}

}  // namespace

// One per session: the application id on the session bus; without a session bus it runs as one
// on its own.
class GtkShell final : public Shell {
public:
    [[nodiscard]] std::string_view name() const override { return "WebKitGTK"; }
    // With GLib's option parser (gtk/command_line.h).
    [[nodiscard]] Result<CommandLine> parse_command_line(std::string_view program,
                                                         const std::vector<std::string>& arguments,
                                                         std::span<const OptionSpec> options,
                                                         std::string_view summary) const override {
        return gtk::parse_command_line(program, arguments, options, summary);
    }
    [[nodiscard]] std::string web_view_version() const override { return gtk::web_view_version(); }
    [[nodiscard]] Result<void> open_display(const Identity& identity) override;
    [[nodiscard]] Result<RunOutcome> run(const AppContext& context, const Dispatcher& dispatcher,
                                         const SetupHook& setup, Uniqueness uniqueness) override;

private:
    // The GTK application under the id, and what runs on it. Kept for the process's life: GLib
    // warns about a registered application that goes away.
    struct Running {
        GObjectPtr<GtkApplication> application;
        IdleQueue queue;
        // Made only when this start runs the launcher, so a start that hands over never touches
        // the web views' profile.
        std::unique_ptr<Application> app;
    };
    std::unique_ptr<Running> m_running;
};

Result<void> GtkShell::open_display(const Identity& identity) {
    g_set_prgname(identity.identifier.c_str());
    g_set_application_name(identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail(display_failure());
    return success();
}

Result<RunOutcome> GtkShell::run(const AppContext& context, const Dispatcher& dispatcher,
                                 const SetupHook& setup, Uniqueness uniqueness) {
    m_running = std::make_unique<Running>();
    m_running->application = adopt(gtk_application_new(
        context.identity.identifier.c_str(),
        uniqueness == Uniqueness::None ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS));
    GApplication* application = G_APPLICATION(m_running->application.get());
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

    m_running->app = std::make_unique<Application>(context, dispatcher, m_running->queue);
    Application& app = *m_running->app;
    if (registered) {
        g_signal_connect(application, "activate", G_CALLBACK(on_activate), &app);
        app.join(m_running->application.get());
    }

    std::optional<std::string> failure;
    m_running->queue.post([&app, &setup, &failure] {
        app.open_configured(setup, [&failure](std::string text) {
            failure = std::move(text);
            gtk_main_quit();
        });
    });
    gtk_main();
    if (failure) return fail(*failure);
    return RunOutcome::Ended;
}

}  // namespace gtk

std::unique_ptr<Shell> make_shell() {
    return std::make_unique<gtk::GtkShell>();
}

}  // namespace velmor::shell
