/*
 * Chooses where the diagnostic report goes, gathers what it needs from the environment and has it
 * written. The path returned on success is the one the report was written to.
 */
#include "app/diagnose_command.h"

#include <system_error>

#include "app/launcher_log.h"
#include "app/report_folder.h"
#include "base/utf8_path.h"
#include "diagnose/diagnostic_report.h"
#include "diagnose/report_text.h"
#include "update/game_directory.h"

namespace velmor::app {

std::filesystem::path diagnostic_report_path(std::string_view given,
                                             const EnvironmentLookup& environment,
                                             std::chrono::system_clock::time_point now) {
    const std::filesystem::path chosen =
        given.empty() ? default_report_folder(environment) / diagnose::default_report_name(now)
                      : path_from_utf8(given);
    // With an error code, a failed lookup of the current folder does not throw; the path is then
    // returned as chosen, possibly relative. Otherwise "." and ".." are resolved by text alone:
    // "/a/b/../r.txt" becomes "/a/r.txt".
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(chosen, error);
    return error ? chosen : whole.lexically_normal();
}

Result<std::filesystem::path> write_diagnostic_report(std::string_view given,
                                                      const std::string& about,
                                                      const ServerAddresses& server,
                                                      const EnvironmentLookup& environment) {
    // The clock is read once, so a default file name and the report carry the same moment.
    const auto now = std::chrono::system_clock::now();
    const std::filesystem::path destination = diagnostic_report_path(given, environment, now);
    const diagnose::ReportInputs inputs{
        .about = about,
        .server = server,
        .environment = environment,
        .game_folder = update::game_directory(environment),
        .log_file = launcher_log_path(environment),
        .now = now,
    };
    auto written = diagnose::write_report(destination, inputs);
    if (!written) return fail(written.error());
    return destination;
}

}  // namespace velmor::app
