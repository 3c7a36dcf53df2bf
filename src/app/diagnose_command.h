#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/result.h"
#include "base/server_addresses.h"

namespace velmor::app {

// Where --diagnose writes: the file given, or, for none (an empty text),
// velmorot-diagnostico-<AAAAMMDD-HHMMSS>.txt (UTC) in default_report_folder. Absolute, so that
// the player is told the whole path.
[[nodiscard]] std::filesystem::path diagnostic_report_path(
    std::string_view given, const EnvironmentLookup& environment,
    std::chrono::system_clock::time_point now);

// --diagnose [FILE]: the report of diagnose::diagnostic_report for this build and this
// environment, written; the path it was written to, or why it could not be.
[[nodiscard]] Result<std::filesystem::path> write_diagnostic_report(
    std::string_view given, const std::string& about, const ServerAddresses& server,
    const EnvironmentLookup& environment);

}  // namespace velmor::app
