/*
 * Prepares the client and then launches it, and the first step that fails ends the run with its
 * text. The ready client carries the game folder, which supplies both the program's path and its
 * working directory.
 */
#include "play/desktop_play.h"

#include "play/client_process.h"
#include "play/ready_client.h"
#include "update/game_directory.h"

namespace velmor::play {

Result<std::string> desktop_play_in(Progress& progress, const ServerAddresses& server,
                                    const ProcessServices& services,
                                    const std::filesystem::path& game_folder) {
    // The folder's lock is held until the client has started.
    auto ready = ready_client_in(progress, server, services, game_folder);
    if (!ready) return fail(ready.error());

    progress.stage("iniciando o jogo…");
    // This returns once the process has been created, so success says nothing about how the client
    // fares afterwards.
    if (auto started =
            start_detached(ready->folder.client_executable(), ready->folder.client_folder());
        !started) {
        return fail("falha ao lançar o cliente: " + started.error());
    }
    return std::string("cliente desktop iniciado");
}

Result<std::string> desktop_play(Progress& progress, const ServerAddresses& server,
                                 const ProcessServices& services,
                                 const EnvironmentLookup& environment) {
    // Only the choice of folder depends on the environment.
    return desktop_play_in(progress, server, services, update::game_directory(environment));
}

}  // namespace velmor::play
