#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"

namespace velmor::app {

// What the log says at each start about where this build talks and whom it trusts, so that a
// log sent along tells which build it came from: the update server, the route to it as the
// environment sets it (a proxy's user and password left out) and the release keys by their id.
[[nodiscard]] std::vector<std::string> start_up_lines(
    std::string_view base_url, std::span<const std::string_view> release_keys,
    const EnvironmentLookup& environment);

}  // namespace velmor::app
