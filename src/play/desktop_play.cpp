#include "play/desktop_play.h"

#include "base/durable_file.h"
#include "base/make_folders.h"
#include "install/install_or_update.h"
#include "install/installation_status.h"
#include "play/client_process.h"
#include "update/game_directory.h"
#include "update/game_folder.h"

namespace velmor::play {

namespace {

constexpr mode_t kVersionFileMode = 0644;

// Replaced whole: a reader never sees it empty or half written.
Result<void> write_installed_version(const update::GameFolder& folder, const std::string& version) {
    return replace_file(folder.installed_version_file(), version, kVersionFileMode);
}

}  // namespace

Result<std::string> desktop_play_in(Progress& progress, const ServerAddresses& server, const ProcessServices& services,
                                    const std::filesystem::path& game_folder) {
    if (auto made = make_folders(game_folder); !made) return fail("criar dir: " + made.error());
    // Held from the first write to the client's start: a second launcher, or a second click,
    // must not write the same files at the same time.
    auto folder = update::GameFolder::for_run(game_folder);
    if (!folder) return fail(folder.error());

    auto version = install::install_or_update(progress, server, services, game_folder);
    if (!version) return fail(version.error());

    if (auto written = write_installed_version(folder.value(), version.value()); !written) {
        return fail("gravar versão: " + written.error());
    }
    if (!install::client_present(game_folder)) {
        return fail("cliente não encontrado após instalar/atualizar");
    }

    progress.stage("iniciando o jogo…");
    if (auto started = start_detached(folder->client_executable(), folder->client_folder());
        !started) {
        return fail("falha ao lançar o cliente: " + started.error());
    }
    return std::string("cliente desktop iniciado");
}

Result<std::string> desktop_play(Progress& progress, const ServerAddresses& server, const ProcessServices& services,
                                 const EnvironmentLookup& environment) {
    return desktop_play_in(progress, server, services, update::game_directory(environment));
}

}  // namespace velmor::play
