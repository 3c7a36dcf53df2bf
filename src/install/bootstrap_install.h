#pragma once

#include <filesystem>

#include "base/process_services.h"
#include "base/progress.h"
#include "base/result.h"
#include "base/server_addresses.h"

namespace velmor::install {

// First installation: downloads the package the manifest describes into the target directory,
// checks its size and SHA-256, and extracts it there over what is there. The temporary package
// is deleted after success and left in place after a failure that follows its creation.
[[nodiscard]] Result<void> install_bootstrap(Progress& progress, const ServerAddresses& server,
                                             const ProcessServices& services,
                                             const std::filesystem::path& target);

}  // namespace velmor::install
