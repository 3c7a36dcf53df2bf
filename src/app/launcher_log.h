#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/environment.h"

namespace velmor::app {

inline constexpr std::string_view kLogFolder = "VelmorOT";
inline constexpr std::string_view kLogFile = "launcher.log";

// $XDG_STATE_HOME/VelmorOT/launcher.log, or ~/.local/state/VelmorOT/launcher.log; nothing when
// neither folder can be named.
[[nodiscard]] std::optional<std::filesystem::path> launcher_log_path(
    const EnvironmentLookup& environment);

}  // namespace velmor::app
