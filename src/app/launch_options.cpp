#include "app/launch_options.h"

#include <array>

#include "selftest/install_test.h"
#include "selftest/selftest.h"

namespace velmor::app {

namespace {

using shell::OptionKind;

// An option whose work ends in the console without a window is also named in the Windows
// starter's starter/console_run_windows.cpp, which runs no trial for it.
constexpr std::array kOptions{
    shell::OptionSpec{"help", OptionKind::Flag, "", "Print this help and exit", 'h'},
    shell::OptionSpec{"version", OptionKind::Flag, "",
                      "Print the launcher's version and its libraries' and exit", 'v'},
    shell::OptionSpec{"verbose", OptionKind::Flag, "", "Copy the log to the standard error stream",
                      0},
    shell::OptionSpec{"verify", OptionKind::Flag, "",
                      "Compare the installed game client with the published release, print each "
                      "file that differs, and exit: 0 when all match, 1 when not, 3 when the "
                      "release cannot be fetched or trusted",
                      0},
    shell::OptionSpec{"repair", OptionKind::Flag, "",
                      "Install or update the game client as the play button does, without "
                      "starting it, and exit: 0 when done, 1 on a failure, 3 when the release "
                      "cannot be fetched or trusted",
                      0},
    shell::OptionSpec{"self-test", OptionKind::Text, "MODE",
                      "Run the self-test beside the window (\"download\", \"install\" or any other "
                      "text for the queries only); the same as VELMOR_SELFTEST=MODE",
                      0},
    shell::OptionSpec{"self-test-dir", OptionKind::Text, "DIR",
                      "Absolute folder of the install self-test; the same as "
                      "VELMOR_SELFTEST_DIR=DIR",
                      0},
    shell::OptionSpec{"diagnose", OptionKind::OptionalText, "[FILE]",
                      "Check the path to the update server and write a report for the game's "
                      "support to FILE (by default velmorot-diagnostico-DATE.txt), print where, "
                      "and exit",
                      0},
};

}  // namespace

std::span<const shell::OptionSpec> launcher_options() {
    return kOptions;
}

LaunchOptions read_launch_options(const shell::CommandLine& line) {
    return {
        .help = line.has("help"),
        .version = line.has("version"),
        .verbose = line.has("verbose"),
        .verify = line.has("verify"),
        .repair = line.has("repair"),
        .selftest_mode = line.text("self-test"),
        .selftest_dir = line.text("self-test-dir"),
        .diagnose = line.text("diagnose"),
    };
}

Result<void> check_combination(const LaunchOptions& options) {
    if (options.verify && options.repair) {
        return fail("--verify and --repair cannot be given together");
    }
    const bool selftest = options.selftest_mode || options.selftest_dir;
    const std::string client_command = options.verify ? "--verify" : "--repair";
    if ((options.verify || options.repair) && selftest) {
        return fail(client_command + " cannot be given with --self-test or --self-test-dir");
    }
    // Each ends the process with a status of its own.
    if ((options.verify || options.repair) && options.diagnose) {
        return fail(client_command + " cannot be given with --diagnose");
    }
    return {};
}

EnvironmentLookup with_launch_options(EnvironmentLookup environment, const LaunchOptions& options) {
    return [environment = std::move(environment), mode = options.selftest_mode,
            dir = options.selftest_dir](std::string_view name) -> std::optional<std::string> {
        if (name == selftest::kModeVariable && mode) return mode;
        if (name == selftest::kTestDirectoryVariable && dir) return dir;
        return environment(name);
    };
}

}  // namespace velmor::app
