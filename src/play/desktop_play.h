#pragma once

#include <filesystem>
#include <string>

#include "base/endpoints.h"
#include "base/environment.h"
#include "base/progress.h"
#include "base/result.h"

namespace velmor::play {

// Installs the client when bin/vxc.bin is missing, brings it up to date, records the installed
// version and starts it without waiting. "cliente desktop iniciado", or the first failure text.
[[nodiscard]] Result<std::string> desktop_play(Progress& progress, const Endpoints& endpoints,
                                               const EnvironmentLookup& environment);

// The same in a given game directory.
[[nodiscard]] Result<std::string> desktop_play_in(Progress& progress, const Endpoints& endpoints,
                                                  const std::filesystem::path& game_folder);

}  // namespace velmor::play
