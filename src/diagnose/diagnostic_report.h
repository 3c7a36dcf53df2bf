#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/result.h"
#include "base/server_addresses.h"

namespace velmor::diagnose {

// What the report is made of that only the entry point knows.
struct ReportInputs {
    std::string about;  // the launcher's and its libraries' versions, as --version prints them
    ServerAddresses server;
    EnvironmentLookup environment;
    std::filesystem::path game_folder;
    std::optional<std::filesystem::path> log_file;  // nothing: the launcher names none here
    std::chrono::system_clock::time_point now;
};

// The report a player sends along when something fails, in Brazilian Portuguese: the build and
// its settings, the system, the route to the update server, the game folder's state, the path
// to the server checked step by step, and the end of the log. Whatever it finds, within
// kMaxReportBytes; the path check takes at most the sum of its steps' limits.
[[nodiscard]] std::string diagnostic_report(const ReportInputs& inputs);

// Writes the report to `destination`, whole or not at all. The file is made first, so that a
// destination that cannot be written fails before the path check's wait. Fails with
// "gravar <path>: " and the system's text.
[[nodiscard]] Result<void> write_report(const std::filesystem::path& destination,
                                        const ReportInputs& inputs);

}  // namespace velmor::diagnose
