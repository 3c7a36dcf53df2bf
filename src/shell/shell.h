#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/app_context.h"
#include "shell/command_line.h"
#include "shell/dispatcher.h"
#include "shell/run.h"

namespace velmor::shell {

// The windowing side of the launcher on one system: what a backend (shell/gtk, shell/win32) must
// provide. Each backend implements it and defines make_shell; a piece it leaves out keeps its
// class abstract, and the build fails there.
class Shell {
public:
    virtual ~Shell() = default;

    // The name of the shell in start-up failures ("WebKitGTK", "WebView2").
    [[nodiscard]] virtual std::string_view name() const = 0;

    // Reads the arguments after the program name (UTF-8): `--name` for a flag, `--name=V` or
    // `--name V` for a text option. Fails with the text the user is shown. Needs no display.
    [[nodiscard]] virtual Result<CommandLine> parse_command_line(
        std::string_view program, const std::vector<std::string>& arguments,
        std::span<const OptionSpec> options, std::string_view summary) const = 0;

    // The web-view library as loaded, or why there is none. Needs no display.
    [[nodiscard]] virtual std::string web_view_version() const = 0;

    // Makes the calling thread the UI thread; the text says why it cannot be. Main thread, before
    // run.
    [[nodiscard]] virtual Result<void> open_display(const Identity& identity) = 0;

    // Runs the event loop on the calling (main) thread, with both references kept until it
    // returns. When it is ready, creates the configured windows and calls the hook; returns when
    // the last window has closed, or at once with the shell's text when a configured window
    // cannot be created. With OnePerSession, a launcher already running in the user's session is
    // asked to bring its windows forward instead, and this one returns HandedOver without a
    // window.
    [[nodiscard]] virtual Result<RunOutcome> run(const AppContext& context,
                                                 const Dispatcher& dispatcher,
                                                 const SetupHook& setup, Uniqueness uniqueness) = 0;
};

// The shell of the backend this build links. Makes nothing of the windowing side yet.
[[nodiscard]] std::unique_ptr<Shell> make_shell();

}  // namespace velmor::shell
