#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/process_services.h"
#include "base/server_addresses.h"

namespace velmor::install {

// What the page learns about the desktop client. Never an error: failures become null or false.
struct DesktopStatus {
    bool installed = false;
    std::optional<std::string> local_version;
    std::optional<std::string> published_version;
    bool update_available = false;
};

// Compact JSON, keys in record order: installed, local_version, published_version,
// update_available.
[[nodiscard]] std::string to_json(const DesktopStatus& status);

// Whether the client is installed in `folder`: anything at bin/vxc.bin whose attributes can be
// read (a link is followed) counts.
[[nodiscard]] bool client_present(const std::filesystem::path& folder);

// installed_version.txt of `folder`, trimmed; nothing when it cannot be read as UTF-8 text.
[[nodiscard]] std::optional<std::string> read_installed_version(
    const std::filesystem::path& folder);

// The status of the client in the game directory named by the environment.
[[nodiscard]] DesktopStatus desktop_status(const ServerAddresses& server,
                                           const ProcessServices& services,
                                           const EnvironmentLookup& environment);

// The status of the client in `game_folder`: the disk first, then one manifest request.
[[nodiscard]] DesktopStatus desktop_status_in(const ServerAddresses& server,
                                              const ProcessServices& services,
                                              const std::filesystem::path& game_folder);

}  // namespace velmor::install
