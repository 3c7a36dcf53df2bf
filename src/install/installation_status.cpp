#include "install/installation_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/file_descriptor.h"
#include "base/text.h"
#include "net/http_client.h"
#include "net/json_members.h"
#include "update/client_manifest.h"
#include "update/game_directory.h"
#include "update/manifest_rules.h"

namespace velmor::install {

namespace {

// Only a regular file is read: a FIFO or a device at the path counts as unreadable, and opening
// it does not wait for a writer.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string content;
    std::array<char, 4096> buffer{};
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(count));
    }
    if (!is_valid_utf8(content)) return std::nullopt;
    return content;
}

std::optional<std::string> fetch_published_version(const Endpoints& endpoints) {
    auto client = net::build_query_client(net::client_config(endpoints));
    if (!client) return std::nullopt;
    auto response = client->get(update::manifest_url(endpoints));
    if (!response) return std::nullopt;
    if (response->status() < 200 || response->status() > 299) return std::nullopt;
    auto manifest = response->read_json();
    if (!manifest) return std::nullopt;
    return net::string_member(manifest.value(), "version");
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
    auto content = read_text_file(folder / kInstalledVersionFile);
    if (!content) return std::nullopt;
    return trim_white_space(*content);
}

DesktopStatus desktop_status(const Endpoints& endpoints, const EnvironmentLookup& environment) {
    return desktop_status_in(endpoints, update::game_directory(environment));
}

DesktopStatus desktop_status_in(const Endpoints& endpoints,
                                const std::filesystem::path& game_folder) {
    DesktopStatus status;
    struct stat metadata {};
    const auto executable = game_folder / std::string(update::kClientExecutable);
    status.installed = ::stat(executable.c_str(), &metadata) == 0;
    status.local_version = read_installed_version(game_folder);
    status.published_version = fetch_published_version(endpoints);
    status.update_available = status.installed && status.published_version &&
                              status.local_version != status.published_version;
    return status;
}

}  // namespace velmor::install
