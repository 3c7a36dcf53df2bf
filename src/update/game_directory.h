#pragma once

#include <filesystem>

#include "base/environment.h"

namespace velmor::update {

// <local application data>/VelmorOT/game. The local application-data folder is LOCALAPPDATA
// when it is set and valid Unicode (empty gives the relative VelmorOT/game); otherwise "." on
// Windows, and on Linux XDG_DATA_HOME when it is absolute, then $HOME/.local/share when HOME is
// absolute, then ".". Plain joining: nothing is normalised, tested or created.
[[nodiscard]] std::filesystem::path game_directory(const EnvironmentLookup& environment);

}  // namespace velmor::update
