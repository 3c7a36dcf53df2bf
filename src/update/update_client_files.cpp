/*
 * Plans the update against one GameFolder, then applies the plan through that same object, moving
 * the plan into the apply step; when planning fails, its error is returned and the apply step
 * never starts.
 */
#include "update/update_client_files.h"

#include <utility>

#include "update/client_update.h"
#include "update/game_folder.h"
#include "update/release_source.h"

namespace velmor::update {

Result<std::string> update_client_files(Progress& progress, const ServerAddresses& server,
                                        const ProcessServices& services,
                                        const std::filesystem::path& target) {
    progress.stage("verificando arquivos…");
    const GameFolder folder(target);
    auto update = plan_client_update(ReleaseSource(server, services, folder), folder);
    if (!update) return fail(update.error());
    return apply_client_update(progress, server, services, folder, std::move(update).value());
}

}  // namespace velmor::update
