// The launcher's entry point: reads the command line, opens the log, builds the context, starts
// the shell, and owns the exit status.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/about.h"
#include "app/commands.h"
#include "app/launch_options.h"
#include "app/launcher_log.h"
#include "app/setup_hook.h"
#include "base/environment.h"
#include "base/log_file.h"
#include "main/build_settings.h"
#include "main/context_thread.h"
#include "main/fatal.h"
#include "shell/dispatcher.h"
#include "shell/gtk/command_line.h"
#include "shell/gtk/library_versions.h"
#include "shell/gtk/shell.h"
#include "shell/worker_pool.h"

namespace {

// Every command the page can have in flight (five) plus the self-test, with room to spare: a
// command blocks its worker while it waits for the network.
constexpr std::size_t kWorkerThreads = 8;

// The name of the shell in start-up failures.
constexpr std::string_view kShellName = "WebKitGTK";

constexpr std::string_view kProgram = "velmor-launcher";

}  // namespace

int main(int argc, char** argv) {
    using namespace velmor;

    // Only the options are read before anything else: what merely prints opens no window and
    // needs no display.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto line = shell::gtk::parse_command_line(kProgram, arguments, app::launcher_options(),
                                               app::kOptionsSummary);
    if (!line) {
        std::fprintf(stderr, "%s: %s\nTry \"%s --help\".\n", kProgram.data(), line.error().c_str(),
                     kProgram.data());
        return entry::kUsageError;
    }
    const app::LaunchOptions options = app::read_launch_options(line.value());
    if (options.help) {
        std::fputs(line->help.c_str(), stdout);
        return 0;
    }
    const std::string about = app::about_text(shell::gtk::webkit_version());
    if (options.version) {
        std::printf("%s\n", about.c_str());
        return 0;
    }

    const EnvironmentLookup environment = app::with_launch_options(process_environment(), options);
    const auto log = std::make_shared<LogFile>(app::launcher_log_path(environment),
                                               options.verbose ? LogEcho::Stderr : LogEcho::None);
    if (options.verbose && log->failure()) {
        std::fprintf(stderr, "%s: no log file: %s\n", kProgram.data(), log->failure()->c_str());
    }
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = about.find('\n', start);
        log->write(about.substr(start, end - start));
    }
    const auto stop = [&](const std::string& text) {
        log->write("start-up failed: " + text);
        entry::fatal(text);
    };

    auto context = entry::build_context_on_thread(environment);
    if (!context) {
        stop("the generated application context failed during its creation: " + context.error());
    }

    auto display = shell::gtk::open_display(context->identity);
    if (!display)
        stop("erro ao rodar o launcher " + std::string(kShellName) + ": " + display.error());

    const Endpoints endpoints{
        .base_url = std::string(build_settings::kBaseUrl),
        .web_url = std::string(build_settings::kWebUrl),
        .ca_file = std::string(build_settings::kCaFile),
        .release_keys = {build_settings::kReleasePublicKeys.begin(),
                         build_settings::kReleasePublicKeys.end()},
        .log = log,
    };
    // A self-test belongs to the process it was asked of: it never hands over to a launcher that
    // is already running, and it never takes the session's place from a player's launcher.
    const bool selftest = app::selftest_mode(environment).has_value();
    shell::WorkerPool pool(kWorkerThreads);
    const shell::Dispatcher dispatcher(app::launcher_commands(endpoints), context->permissions,
                                       pool, log);
    shell::gtk::Shell shell(context.value(), dispatcher);
    auto ran = shell.run(
        [&](shell::AppHandlePtr app) {
            log->write(selftest ? "window open, self-test started" : "window open");
            app::run_setup_hook(environment, pool, std::move(app), endpoints);
        },
        selftest ? shell::gtk::Uniqueness::None : shell::gtk::Uniqueness::OnePerSession);
    if (!ran) stop("Failed to setup app: " + ran.error());
    log->write(ran.value() == shell::gtk::RunOutcome::HandedOver
                   ? "a launcher already runs in this session: brought its window forward"
                   : "last window closed");

    // Workers may still be running: leave without destroying what they use.
    entry::end_process(0);
}
