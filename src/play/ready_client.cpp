#include "play/ready_client.h"

#include <utility>

#include "base/durable_file.h"
#include "base/make_folders.h"
#include "install/install_or_update.h"
#include "install/installation_status.h"

namespace velmor::play {

namespace {

constexpr mode_t kVersionFileMode = 0644;

// Replaced whole: a reader never sees it empty or half written.
Result<void> write_installed_version(const update::GameFolder& folder, const std::string& version) {
    return replace_file(folder.installed_version_file(), version, kVersionFileMode);
}

}  // namespace

Result<ReadyClient> ready_client_in(Progress& progress, const ServerAddresses& server,
                                    const ProcessServices& services,
                                    const std::filesystem::path& game_folder) {
    if (auto made = make_folders(game_folder); !made) return fail("criar dir: " + made.error());
    // Held from the first write until the caller is done (desktop play: the client's start): a
    // second launcher, or a second click, must not write the same files at the same time.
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
    return ReadyClient{std::move(folder).value(), std::move(version).value()};
}

}  // namespace velmor::play
