#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/process_services.h"
#include "base/result.h"
#include "base/server_addresses.h"

namespace velmor::net {

// What the page learns from the update server's launcher record.
struct LauncherInfo {
    bool ok = false;
    std::string version = "?";
    std::uint64_t size = 0;
    std::string hash;  // at most the first 12 characters
    std::string server =
        "-";  // the response's server header, "?" without one, "-" with no response
    std::optional<std::string> error;
};

// Compact JSON, keys in record order, null for no error.
[[nodiscard]] std::string to_json(const LauncherInfo& info);

// The record of a launcher record's parsed body, whatever its shape: members of another type
// count as absent. `server` is what the record shows for the response's server header.
[[nodiscard]] LauncherInfo read_launcher_info(const nlohmann::json& body, std::string server);

// GET <base>/client/files/launcher.json. Failures are reported inside the record; the only
// failure of the call itself is a client that cannot be built.
[[nodiscard]] Result<LauncherInfo> fetch_launcher_info(const ServerAddresses& server,
                                                       const ProcessServices& services);

}  // namespace velmor::net
