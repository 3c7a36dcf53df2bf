#pragma once

#include <filesystem>
#include <string>

#include "base/environment.h"
#include "base/process_services.h"
#include "base/progress.h"
#include "base/server_addresses.h"

namespace velmor::selftest {

inline constexpr std::string_view kReportFile = "velmor-launcher-selftest.json";
// Set (to any valid UTF-8 text) at start-up, it starts a run; its value is the mode.
inline constexpr std::string_view kModeVariable = "VELMOR_SELFTEST";

// Where a run reads its test directory from and writes its files to.
struct SelftestPlace {
    std::filesystem::path temp_folder;
    EnvironmentLookup environment;
};

// Queries the launcher record and the server status, runs the download test (mode "download")
// or the install test (mode "install"), and writes the report into the temporary folder.
// Started as a detached task; shows nothing and never ends the process.
void run_selftest(Progress& progress, const ServerAddresses& server,
                  const ProcessServices& services, const std::string& mode,
                  const SelftestPlace& place);

// The same, in the user's temporary folder.
void run_selftest(Progress& progress, const ServerAddresses& server,
                  const ProcessServices& services, const std::string& mode,
                  const EnvironmentLookup& environment);

}  // namespace velmor::selftest
