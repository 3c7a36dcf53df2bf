#pragma once

#include <filesystem>
#include <string>

#include "base/environment.h"
#include "base/process_services.h"
#include "base/progress.h"
#include "base/result.h"
#include "base/server_addresses.h"

namespace velmor::play {

// Installs the client when bin/vxc.bin is missing, brings it up to date, records the installed
// version and starts it without waiting. "cliente desktop iniciado", or the first failure text.
[[nodiscard]] Result<std::string> desktop_play(Progress& progress, const ServerAddresses& server,
                                               const ProcessServices& services,
                                               const EnvironmentLookup& environment);

// The same in a given game directory.
[[nodiscard]] Result<std::string> desktop_play_in(Progress& progress, const ServerAddresses& server,
                                                  const ProcessServices& services,
                                                  const std::filesystem::path& game_folder);

}  // namespace velmor::play
