#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/process_services.h"
#include "base/progress.h"
#include "base/result.h"
#include "base/server_addresses.h"
#include "update/game_folder.h"
#include "update/release/object_addresses.h"
#include "update/release/release_stamp.h"
#include "update/release_source.h"
#include "update/update_plan.h"

namespace velmor::update {

// A run's update of the client files, decided before anything is written: what the examination
// found to fetch and each file's way, where the release's pieces are fetched from, and what the
// folder records once it holds the release.
struct ClientUpdate {
    UpdatePlan plan;
    // Every listed file: the temporaries earlier runs left beside them go once the run succeeds.
    std::vector<ManifestFile> listed;
    std::optional<ReleaseStamp> release;  // its serial becomes the folder's accepted one
    ReleaseAddresses addresses;
};

// Fetches the manifest once from `source`, reads it, and examines every listed file in `folder`
// (hashed on every core, the results taken in the manifest's order). The manifest's document is
// gone before the examination starts: the plan keeps what the run needs of it. Writes nothing.
[[nodiscard]] Result<ClientUpdate> plan_client_update(const ReleaseSource& source,
                                                      const GameFolder& folder);

// Fetches the planned files one at a time, in order, each through a temporary file checked twice
// before it replaces the old one, then records the release. Returns the manifest's version text.
[[nodiscard]] Result<std::string> apply_client_update(Progress& progress,
                                                      const ServerAddresses& server,
                                                      const ProcessServices& services,
                                                      const GameFolder& folder,
                                                      ClientUpdate update);

}  // namespace velmor::update
