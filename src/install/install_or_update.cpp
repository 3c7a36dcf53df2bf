#include "install/install_or_update.h"

#include <sys/stat.h>

#include "install/bootstrap_install.h"
#include "install/leftovers.h"
#include "update/manifest_rules.h"
#include "update/update_client_files.h"

namespace velmor::install {

namespace {

bool client_present(const std::filesystem::path& target) {
    struct stat attributes {};
    return ::stat((target / update::kClientExecutable).c_str(), &attributes) == 0;
}

}  // namespace

Result<std::string> install_or_update(Progress& progress, const Endpoints& endpoints,
                                      const std::filesystem::path& target) {
    if (!client_present(target)) {
        if (auto installed = install_bootstrap(progress, endpoints, target); !installed) {
            return fail(installed.error());
        }
    }
    auto version = update::update_client_files(progress, endpoints, target);
    if (!version) return fail(version.error());
    sweep_leftovers(target);
    return version;
}

}  // namespace velmor::install
