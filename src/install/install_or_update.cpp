#include "install/install_or_update.h"

#include "install/bootstrap_install.h"
#include "install/installation_status.h"
#include "update/game_folder.h"
#include "update/update_client_files.h"

namespace velmor::install {

Result<std::string> install_or_update(Progress& progress, const ServerAddresses& server,
                                      const ProcessServices& services,
                                      const std::filesystem::path& target) {
    if (!client_present(target)) {
        if (auto installed = install_bootstrap(progress, server, services, target); !installed) {
            return fail(installed.error());
        }
    }
    auto version = update::update_client_files(progress, server, services, target);
    if (!version) return fail(version.error());
    update::GameFolder(target).sweep_leftovers();
    return version;
}

}  // namespace velmor::install
