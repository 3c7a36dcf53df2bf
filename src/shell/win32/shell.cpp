// The shell on Win32 and WebView2.

#include "shell/shell.h"

#include <objbase.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/windows_text.h"
#include "shell/option_rules.h"
#include "shell/win32/application.h"
#include "shell/win32/message_window_queue.h"
#include "shell/win32/one_per_session.h"
#include "shell/win32/webview2_runtime.h"

namespace velmor::shell {

namespace win32 {

// One per session: a named mutex of the logon session and a message to the first launcher's
// window.
class Win32Shell final : public Shell {
public:
    [[nodiscard]] std::string_view name() const override { return "WebView2"; }
    // GLib's rules without GLib, as the Linux build reads them (shell/option_rules.h).
    [[nodiscard]] Result<CommandLine> parse_command_line(std::string_view program,
                                                         const std::vector<std::string>& arguments,
                                                         std::span<const OptionSpec> options,
                                                         std::string_view summary) const override {
        return parse_options(program, arguments, options, summary);
    }
    // The runtime's description, or why there is none.
    [[nodiscard]] std::string web_view_version() const override {
        return win32::web_view_version();
    }
    // The process takes the monitors' DPI as it is, and the thread joins a single-threaded COM
    // apartment, which the web views need.
    [[nodiscard]] Result<void> open_display(const Identity& identity) override;
    [[nodiscard]] Result<RunOutcome> run(const AppContext& context, const Dispatcher& dispatcher,
                                         const SetupHook& setup, Uniqueness uniqueness) override;

private:
    // Kept for the process's life: workers may still reach the application after the loop ends.
    struct Running {
        std::optional<OnePerSession> session;
        MessageWindowQueue queue;
        std::unique_ptr<Application> app;
    };
    std::unique_ptr<Running> m_running;
};

Result<void> Win32Shell::open_display(const Identity&) {
    // The manifest asks for the same; a process started without it still scales right.
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const HRESULT joined = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(joined)) {
        return fail("COM: " + windows_error_text(static_cast<unsigned long>(joined)));
    }
    return success();
}

Result<RunOutcome> Win32Shell::run(const AppContext& context, const Dispatcher& dispatcher,
                                   const SetupHook& setup, Uniqueness uniqueness) {
    std::optional<std::string> failure;
    try {
        m_running = std::make_unique<Running>();
        if (uniqueness == Uniqueness::OnePerSession) {
            m_running->session.emplace(context.identity.identifier);
            if (!m_running->session->first()) {
                auto handed = m_running->session->hand_over();
                if (!handed) return fail(handed.error());
                return RunOutcome::HandedOver;
            }
        }
        m_running->app = std::make_unique<Application>(context, dispatcher, m_running->queue);
        Application& app = *m_running->app;
        // A later start of the session: the windows come forward, and a configured window the
        // player closed meanwhile opens again.
        if (m_running->session) m_running->session->listen([&app] { app.present_configured(); });

        m_running->queue.post([&app, &setup, &failure] {
            const auto stop = [&failure](std::string text) {
                failure = std::move(text);
                ::PostQuitMessage(0);
            };
            app.start([&app, &setup, stop](Result<void> started) {
                if (!started) return stop(started.error());
                app.open_configured(setup, stop);
            });
        });
    } catch (const std::exception& error) {
        return fail(error.what());
    }

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (failure) return fail(*failure);
    return RunOutcome::Ended;
}

}  // namespace win32

std::unique_ptr<Shell> make_shell() {
    return std::make_unique<win32::Win32Shell>();
}

}  // namespace velmor::shell
