#include "install/installation_status.h"

#include <nlohmann/json.hpp>

#include "base/json_members.h"
#include "base/regular_file.h"
#include "base/text.h"
#include "update/game_directory.h"
#include "update/game_folder.h"
#include "update/release_source.h"

namespace velmor::install {

namespace {

// Only a regular file is read: a FIFO or a device at the path counts as unreadable.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    auto content = read_regular_file(path);
    if (!content || !content.value() || !is_valid_utf8(*content.value())) return std::nullopt;
    return std::move(content.value());
}

// A manifest whose signature does not hold publishes no version the player could be offered.
std::optional<std::string> fetch_published_version(const ServerAddresses& server,
                                                   const ProcessServices& services,
                                                   const std::filesystem::path& game_folder) {
    const update::GameFolder folder(game_folder);
    auto manifest = update::ReleaseSource(server, services, folder)
                        .fetch(update::ReleaseSource::Statuses::SuccessOnly);
    if (!manifest) return std::nullopt;
    return string_member(manifest->document, "version");
}

}  // namespace

std::string to_json(const DesktopStatus& status) {
    auto text_or_null = [](const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json record;
    record["installed"] = status.installed;
    record["local_version"] = text_or_null(status.local_version);
    record["published_version"] = text_or_null(status.published_version);
    record["update_available"] = status.update_available;
    return record.dump();
}

std::optional<std::string> read_installed_version(const std::filesystem::path& folder) {
    auto content = read_text_file(update::GameFolder(folder).installed_version_file());
    if (!content) return std::nullopt;
    return trim_white_space(*content);
}

bool client_present(const std::filesystem::path& folder) {
    std::error_code unreadable;
    return std::filesystem::exists(update::GameFolder(folder).client_executable(), unreadable);
}

DesktopStatus desktop_status(const ServerAddresses& server, const ProcessServices& services,
                             const EnvironmentLookup& environment) {
    return desktop_status_in(server, services, update::game_directory(environment));
}

DesktopStatus desktop_status_in(const ServerAddresses& server, const ProcessServices& services,
                                const std::filesystem::path& game_folder) {
    DesktopStatus status;
    status.installed = client_present(game_folder);
    status.local_version = read_installed_version(game_folder);
    status.published_version = fetch_published_version(server, services, game_folder);
    status.update_available = status.installed && status.published_version &&
                              status.local_version != status.published_version;
    return status;
}

}  // namespace velmor::install
