#pragma once

#include <nlohmann/json.hpp>

#include "base/environment.h"
#include "base/process_services.h"
#include "base/progress.h"
#include "base/server_addresses.h"

namespace velmor::selftest {

inline constexpr std::string_view kTestDirectoryVariable = "VELMOR_SELFTEST_DIR";

// Installs (when bin/vxc.bin is missing) and updates the client in the directory named by
// VELMOR_SELFTEST_DIR. Never touches the game directory, writes no installed version and starts
// nothing. The result is the report's install object.
[[nodiscard]] nlohmann::json run_install_test(Progress& progress, const ServerAddresses& server,
                                              const ProcessServices& services,
                                              const EnvironmentLookup& environment);

// A variable's value the way it is quoted in messages: in double quotes, with quotes,
// backslashes, control characters and bytes that are not UTF-8 escaped.
[[nodiscard]] std::string quoted_value(std::string_view value);

}  // namespace velmor::selftest
