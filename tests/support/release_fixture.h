#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/process_services.h"
#include "base/server_addresses.h"
#include "support/test_server.h"

namespace velmor::test {

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Bytes that do not compress, the same for the same `variant`.
[[nodiscard]] std::string noise(std::size_t size, std::uint32_t variant = 1);

void write_file(const std::filesystem::path& path, const std::string& content);
[[nodiscard]] std::string read_file(const std::filesystem::path& path);
[[nodiscard]] bool path_exists(const std::filesystem::path& path);
// Whether this is the Windows build, for the few cases whose rules differ there.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif
// Whether files carry POSIX modes here. Windows has none (its files have access lists, which the
// launcher leaves as the folder gives them), so tests of modes skip there.
inline constexpr bool kFilesHaveModes = !kWindows;
// Permission bits with setuid, setgid and sticky; 0 when the path cannot be read.
[[nodiscard]] mode_t mode_of(const std::filesystem::path& path);
// Gives the file exactly these permission bits (setuid, setgid and sticky included).
void set_mode(const std::filesystem::path& path, mode_t mode);

enum class EntryKind { File, Directory, Symlink, HardLink };

struct ZipEntry {
    std::string name;
    std::string content;  // File only
    EntryKind kind = EntryKind::File;
    mode_t mode = 0644;
    std::string link_target;  // Symlink and HardLink
};

[[nodiscard]] inline ZipEntry file_entry(std::string name, std::string content,
                                         mode_t mode = 0644) {
    return {std::move(name), std::move(content), EntryKind::File, mode, {}};
}
[[nodiscard]] inline ZipEntry folder_entry(std::string name) {
    return {std::move(name), {}, EntryKind::Directory, 0755, {}};
}
[[nodiscard]] inline ZipEntry link_entry(std::string name, EntryKind kind, std::string target) {
    return {std::move(name), {}, kind, 0777, std::move(target)};
}

// A ZIP archive (deflate) with these entries, names flagged as UTF-8.
[[nodiscard]] std::string make_zip(const std::vector<ZipEntry>& entries);

// A manifest listing these files (path -> content) with their real sizes and hashes.
[[nodiscard]] nlohmann::json make_manifest(const std::string& version,
                                           const std::map<std::string, std::string>& files);
// Adds the "bootstrap" record of this package.
void add_bootstrap(nlohmann::json& manifest, const std::string& package);

// How a body goes out: its length declared, or in chunks without one, or declared but sent
// slowly (64 KiB every 100 ms), for a test that stops the client in the middle.
enum class Length { Declared, Undeclared, Trickled };

// The update server of a release: the manifest and the files, with faults where a test puts
// them. Every path it is asked for is recorded, decoded.
class ReleaseServer {
public:
    ReleaseServer();

    void set_manifest(const nlohmann::json& manifest);
    // Serves `content` at <base><url_path> (e.g. "/client/files/bin/a.dat").
    void put(const std::string& url_path, std::string content, Length length = Length::Declared);
    void put_status(const std::string& url_path, int status);
    void put_client_file(const std::string& manifest_path, std::string content) {
        put("/client/files/" + manifest_path, std::move(content));
    }

    [[nodiscard]] std::vector<std::string> requests() const;
    // Requests for client files (not the manifest), as manifest paths.
    [[nodiscard]] std::vector<std::string> file_requests() const;
    [[nodiscard]] ServerAddresses addresses() const { return m_server.addresses(); }

private:
    struct Route {
        int status = 200;
        std::string content;
        Length length = Length::Declared;
    };
    TestServer m_server;
    mutable std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    std::vector<std::string> m_requests;
};

}  // namespace velmor::test
