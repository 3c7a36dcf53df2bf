#pragma once

#include <filesystem>
#include <string>

#include "base/process_services.h"
#include "base/progress.h"
#include "base/result.h"
#include "base/server_addresses.h"
#include "update/game_folder.h"

namespace velmor::play {

// A game folder whose client is installed, current and its version recorded, its lock still
// held: what desktop play starts, and what a repair from the command line leaves.
struct ReadyClient {
    update::GameFolder folder;
    std::string version;
};

// Makes the game folder, takes its lock, installs the client when bin/vxc.bin is missing, brings
// every listed file up to date and records the installed version: all desktop play does before
// the client's start. The first failure text.
[[nodiscard]] Result<ReadyClient> ready_client_in(Progress& progress, const ServerAddresses& server,
                                                  const ProcessServices& services,
                                                  const std::filesystem::path& game_folder);

}  // namespace velmor::play
