#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/process_services.h"
#include "base/server_addresses.h"

namespace velmor::selftest {

inline constexpr std::string_view kStagingFile = "VelmorOT-client.staging";

// Downloads the published launcher file into the staging file and compares its SHA-256 with
// the launcher record's. The result is the report's download object, all seven keys present.
[[nodiscard]] nlohmann::json run_download_test(const ServerAddresses& server,
                                               const ProcessServices& services,
                                               const std::filesystem::path& temp_folder);

}  // namespace velmor::selftest
