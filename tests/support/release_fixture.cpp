#include "support/release_fixture.h"

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/sha256.h"

namespace velmor::test {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    // A name of its own: a folder that exists already is never taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = temp / ("velmor-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            m_path = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot make a temp dir");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string noise(std::size_t size, std::uint32_t variant) {
    // A linear congruential sequence: cheap, repeatable, incompressible enough for deflate.
    std::uint32_t state = variant;
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool path_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() !=
           std::filesystem::file_type::not_found;
}

mode_t mode_of(const std::filesystem::path& path) {
    std::error_code unreadable;
    const std::filesystem::file_status status = std::filesystem::status(path, unreadable);
    if (unreadable) return 0;
    // The standard's permission values are the POSIX mode bits.
    return static_cast<mode_t>(status.permissions()) & 07777;
}

void set_mode(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode),
                                 std::filesystem::perm_options::replace);
}

namespace {

la_ssize_t append_to_string(archive*, void* user, const void* data, size_t length) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), length);
    return static_cast<la_ssize_t>(length);
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::string bytes;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                   &archive_write_free);
    archive_write_set_format_zip(writer.get());
    archive_write_set_options(writer.get(), "zip:compression=deflate,zip:hdrcharset=UTF-8");
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (archive_write_open(writer.get(), &bytes, nullptr, &append_to_string, nullptr) !=
        ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(writer.get()));
    }
    for (const ZipEntry& item : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            &archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), item.name.c_str());
        archive_entry_set_perm(entry.get(), item.mode);
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (item.kind) {
            case EntryKind::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
                break;
            case EntryKind::Directory:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case EntryKind::Symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), item.link_target.c_str());
                break;
            case EntryKind::HardLink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), item.link_target.c_str());
                break;
        }
        if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN) {
            throw std::runtime_error(archive_error_string(writer.get()));
        }
        if (item.kind == EntryKind::File && !item.content.empty()) {
            archive_write_data(writer.get(), item.content.data(), item.content.size());
        }
    }
    archive_write_close(writer.get());
    return bytes;
}

nlohmann::json make_manifest(const std::string& version,
                             const std::map<std::string, std::string>& files) {
    nlohmann::json listed = nlohmann::json::object();
    for (const auto& [path, content] : files) {
        listed[path] = {{"size", content.size()}, {"hash", sha256_hex(content)}};
    }
    return {{"version", version}, {"files", listed}};
}

void add_bootstrap(nlohmann::json& manifest, const std::string& package) {
    manifest["bootstrap"] = {{"size", package.size()}, {"hash", sha256_hex(package)}};
}

ReleaseServer::ReleaseServer() {
    // The same routes answer GET and POST (the players-online query is a POST).
    auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        Route route;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request.path);
            auto found = m_routes.find(request.path);
            if (found == m_routes.end()) {
                response.status = 404;
                return;
            }
            route = found->second;
        }
        // Left to the library for a success, which then answers a range request with 206 and
        // that range (it would cut the body to the range under any status it is given).
        if (route.status != 200) response.status = route.status;
        if (route.length == Length::Declared) {
            response.set_content(route.content, "application/octet-stream");
            return;
        }
        if (route.length == Length::Trickled) {
            auto content = std::make_shared<std::string>(std::move(route.content));
            response.set_content_provider(
                content->size(), "application/octet-stream",
                [content](size_t offset, size_t length, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return sink.write(content->data() + offset,
                                      std::min<size_t>(length, 64 * 1024));
                });
            return;
        }
        // Chunked transfer: the body's length is not declared.
        auto content = std::make_shared<std::string>(std::move(route.content));
        response.set_chunked_content_provider(
            "application/octet-stream", [content](size_t offset, httplib::DataSink& sink) {
                constexpr size_t kPiece = 256 * 1024;
                if (offset < content->size()) {
                    sink.write(content->data() + offset,
                               std::min(kPiece, content->size() - offset));
                } else {
                    sink.done();
                }
                return true;
            });
    };
    m_server.http().Get(".*", serve);
    m_server.http().Post(".*", serve);
    m_server.start();
}

void ReleaseServer::set_manifest(const nlohmann::json& manifest) {
    put("/client/manifest.json", manifest.dump());
}

void ReleaseServer::put(const std::string& url_path, std::string content, Length length) {
    std::lock_guard lock(m_mutex);
    m_routes[url_path] = Route{200, std::move(content), length};
}

void ReleaseServer::put_status(const std::string& url_path, int status) {
    std::lock_guard lock(m_mutex);
    m_routes[url_path] = Route{status, "", Length::Declared};
}

std::vector<std::string> ReleaseServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> ReleaseServer::file_requests() const {
    const std::string prefix = "/client/files/";
    std::vector<std::string> files;
    for (const auto& path : requests()) {
        if (path.starts_with(prefix)) files.push_back(path.substr(prefix.size()));
    }
    return files;
}

}  // namespace velmor::test
