#include "install/installation_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "net/http_client.h"
#include "net/json_members.h"
#include "update/client_manifest.h"
#include "update/game_directory.h"
#include "update/manifest_rules.h"

namespace velmor::install {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point that starts at `at` in valid UTF-8, and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    char32_t value = lead;
    if (lead >= 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        value = lead & 0x1F;
    }
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k) {
        value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    return {value, length};
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    std::array<char, 4096> buffer{};
    bool failed = false;
    while (true) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) failed = true;
        if (count <= 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (failed || !is_valid_utf8(content)) return std::nullopt;
    return content;
}

std::optional<std::string> fetch_published_version(const Endpoints& endpoints) {
    auto client = net::build_query_client({.ca_file = endpoints.ca_file});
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

std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [code_point, length] = decode_at(text, begin);
        if (!is_white_space(code_point)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(text[start]))
            --start;
        if (!is_white_space(decode_at(text, start).first)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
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
