#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/process_services.h"
#include "base/result.h"
#include "base/server_addresses.h"

namespace velmor::net {

struct ServerStatus {
    bool ok = false;
    std::uint64_t players_online = 0;
    std::optional<std::string> error;
};

// Compact JSON, keys in record order, null for no error.
[[nodiscard]] std::string to_json(const ServerStatus& status);

// The record of a players-online answer's parsed body, whatever its shape: anything but a
// non-negative integer "playersonline" counts as 0.
[[nodiscard]] ServerStatus read_server_status(const nlohmann::json& body);

// POST <base>/login.php {"type":"cacheinfo"}. Failures are reported inside the record; the only
// failure of the call itself is a client that cannot be built.
[[nodiscard]] Result<ServerStatus> check_status(const ServerAddresses& server,
                                                const ProcessServices& services);

}  // namespace velmor::net
