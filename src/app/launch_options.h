#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/result.h"
#include "shell/command_line.h"

namespace velmor::app {

// What the launcher's command line asked for. No option at all is the plain start.
struct LaunchOptions {
    bool help = false;
    bool version = false;
    bool verbose = false;
    bool verify = false;                       // --verify
    bool repair = false;                       // --repair
    std::optional<std::string> selftest_mode;  // --self-test MODE
    std::optional<std::string> selftest_dir;   // --self-test-dir DIR
    std::optional<std::string> diagnose;       // --diagnose [FILE]; empty: the default file
};

// The options the launcher takes, as --help lists them.
[[nodiscard]] std::span<const shell::OptionSpec> launcher_options();
inline constexpr std::string_view kOptionsSummary =
    "The VelmorOT launcher: plays the browser version of the game, or installs, updates and "
    "starts the desktop client.\nWith no option it opens its window.";

[[nodiscard]] LaunchOptions read_launch_options(const shell::CommandLine& line);

// The options that cannot be given together, refused as a command line the launcher does not
// take: --verify with --repair, either with the self-test's options, which run beside the
// window neither opens, and either with --diagnose.
[[nodiscard]] Result<void> check_combination(const LaunchOptions& options);

// The environment as the launcher reads it: --self-test and --self-test-dir stand for
// VELMOR_SELFTEST and VELMOR_SELFTEST_DIR and win over them; every other name reads through.
[[nodiscard]] EnvironmentLookup with_launch_options(EnvironmentLookup environment,
                                                    const LaunchOptions& options);

}  // namespace velmor::app
