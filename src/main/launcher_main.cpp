#include "main/launcher_main.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/about.h"
#include "app/client_commands.h"
#include "app/commands.h"
#include "app/diagnose_command.h"
#include "app/json_memory.h"
#include "app/launch_options.h"
#include "app/launcher_log.h"
#include "app/setup_hook.h"
#include "app/start_up_lines.h"
#include "base/environment.h"
#include "base/log_file.h"
#include "base/terminal.h"
#include "base/utf8_path.h"
#include "main/build_settings.h"
#include "main/context_thread.h"
#include "main/fatal.h"
#include "main/outcome_notice.h"
#include "shell/dispatcher.h"
#include "shell/shell.h"
#include "shell/worker_pool.h"

namespace {

// Every command the page can have in flight (five) plus the self-test, with room to spare: a
// command blocks its worker while it waits for the network.
constexpr std::size_t kWorkerThreads = 8;

constexpr std::string_view kProgram = "velmor-launcher";

}  // namespace

namespace velmor::entry {

namespace {

// The servers and the trust this build was made with.
ServerAddresses built_in_server() {
    return {
        .base_url = std::string(build_settings::kBaseUrl),
        .web_url = std::string(build_settings::kWebUrl),
        .ca_file = std::string(build_settings::kCaFile),
        .release_keys = {build_settings::kReleasePublicKeys.begin(),
                         build_settings::kReleasePublicKeys.end()},
    };
}

// --diagnose [FILE]: 0 once the report is written, whatever it found; 1 when it could not be.
int report_diagnosis(std::string_view given, const std::string& about,
                     const EnvironmentLookup& environment) {
    auto written = app::write_diagnostic_report(given, about, built_in_server(), environment);
    if (!written) {
        tell_outcome(
            Outcome::Failed,
            std::string(kProgram) + ": relatório de diagnóstico não gravado: " + written.error());
        return 1;
    }
    tell_outcome(Outcome::Done, utf8_of(written.value()));
    return 0;
}

}  // namespace

int run_launcher(const std::vector<std::string>& arguments) {
    // Only the options are read before anything else: what merely prints opens no window and
    // needs no display.
    const std::unique_ptr<shell::Shell> backend = shell::make_shell();
    const auto usage_error = [](const std::string& text) {
        std::fprintf(stderr, "%s: %s\nTry \"%s --help\".\n", kProgram.data(), text.c_str(),
                     kProgram.data());
        return kUsageError;
    };
    auto line = backend->parse_command_line(kProgram, arguments, app::launcher_options(),
                                            app::kOptionsSummary);
    if (!line) return usage_error(line.error());
    const app::LaunchOptions options = app::read_launch_options(line.value());
    if (options.help) {
        std::fputs(line->help.c_str(), stdout);
        return 0;
    }
    const std::string about = app::about_text(backend->web_view_version());
    if (options.version) {
        std::printf("%s\n", about.c_str());
        return 0;
    }
    if (auto combined = app::check_combination(options); !combined) {
        return usage_error(combined.error());
    }

    const EnvironmentLookup environment = app::with_launch_options(process_environment(), options);
    if (options.diagnose) {
        // The report reads the log as the runs before left it: this one writes nothing there.
        end_process(report_diagnosis(*options.diagnose, about, environment));
    }
    const auto log = std::make_shared<LogFile>(app::launcher_log_path(environment),
                                               options.verbose ? LogEcho::Stderr : LogEcho::None);
    if (options.verbose && log->failure()) {
        std::fprintf(stderr, "%s: no log file: %s\n", kProgram.data(), log->failure()->c_str());
    }
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = about.find('\n', start);
        log->write(about.substr(start, end - start));
    }
    for (const std::string& entry : app::start_up_lines(
             build_settings::kBaseUrl, build_settings::kReleasePublicKeys, environment)) {
        log->write(entry);
    }

    const ServerAddresses server = built_in_server();
    const ProcessServices services{.log = log, .json_memory = app::make_json_memory_budget()};
    // No window, and so no hand-over to a launcher already running: the game folder's lock
    // keeps the two apart.
    if (const auto command = app::client_command_of(options)) {
        const app::CommandStreams streams{
            .results = stdout,
            .progress = stderr,
            .lines = is_terminal(stderr) ? app::ProgressLines::InPlace : app::ProgressLines::Whole};
        end_process(app::run_client_command(*command, server, services, environment, streams));
    }

    const auto stop = [&](const std::string& text) {
        log->write("start-up failed: " + text);
        fatal(text);
    };

    auto context = build_context_on_thread(environment);
    if (!context) {
        stop("the generated application context failed during its creation: " + context.error());
    }

    auto display = backend->open_display(context->identity);
    if (!display) {
        stop("erro ao rodar o launcher " + std::string(backend->name()) + ": " + display.error());
    }

    // A self-test belongs to the process it was asked of: it never hands over to a launcher that
    // is already running, and it never takes the session's place from a player's launcher.
    const bool selftest = app::selftest_mode(environment).has_value();
    shell::WorkerPool pool(kWorkerThreads);
    const shell::Dispatcher dispatcher(app::launcher_commands(server, services),
                                       context->permissions, pool, log);
    auto ran = backend->run(
        context.value(), dispatcher,
        [&](shell::AppHandlePtr app) {
            log->write(selftest ? "window open, self-test started" : "window open");
            app::run_setup_hook(environment, pool, std::move(app), server, services);
        },
        selftest ? shell::Uniqueness::None : shell::Uniqueness::OnePerSession);
    if (!ran) stop("Failed to setup app: " + ran.error());
    log->write(ran.value() == shell::RunOutcome::HandedOver
                   ? "a launcher already runs in this session: brought its window forward"
                   : "last window closed");

    // Workers may still be running: leave without destroying what they use.
    end_process(0);
}

}  // namespace velmor::entry
