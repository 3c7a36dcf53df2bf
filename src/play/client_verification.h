#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process_services.h"
#include "base/progress.h"
#include "base/result.h"
#include "base/server_addresses.h"

namespace velmor::play {

// How an installed file differs from the published release.
enum class FileDifference { Missing, Changed };

struct DifferingFile {
    std::string path;  // as the manifest lists it
    FileDifference difference = FileDifference::Changed;
};

// The installed client against the published release.
struct ClientVerification {
    std::string version;  // the release's
    std::size_t listed = 0;
    std::vector<DifferingFile> differing;  // in the manifest's order
};

// Compares every file the release lists with its copy in `game_folder` by size and SHA-256: the
// examination desktop play makes before it fetches anything, with the same release source
// (signature checked when the build carries keys). It holds the folder's lock while it reads, so
// that it never reads what a running update is writing, and writes nothing: the lock file is made
// only where no run ever made it. Fails with "cliente não instalado em <folder>" when bin/vxc.bin
// is missing, with the lock's texts while another run holds the folder, or with the release
// source's and the examination's texts.
[[nodiscard]] Result<ClientVerification> verify_client_in(Progress& progress,
                                                          const ServerAddresses& server,
                                                          const ProcessServices& services,
                                                          const std::filesystem::path& game_folder);

}  // namespace velmor::play
