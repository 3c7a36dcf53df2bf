#pragma once

#include <filesystem>
#include <string>

#include "base/process_services.h"
#include "base/progress.h"
#include "base/result.h"
#include "base/server_addresses.h"

namespace velmor::install {

// Installs the client from the bootstrap package when `target` has no bin/vxc.bin (anything at
// that path counts as the client), then brings every listed file up to date, and returns the
// manifest's version text. After success, sweeps what earlier runs cut short left behind. The
// caller holds the target's lock throughout.
[[nodiscard]] Result<std::string> install_or_update(Progress& progress,
                                                    const ServerAddresses& server,
                                                    const ProcessServices& services,
                                                    const std::filesystem::path& target);

}  // namespace velmor::install
