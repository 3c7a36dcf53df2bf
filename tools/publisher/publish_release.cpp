#include "publisher/publish_release.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "base/durable_file.h"
#include "base/file_descriptor.h"
#include "base/minisign.h"
#include "base/sha256.h"
#include "base/text.h"
#include "install/zip_extract.h"
#include "net/update_server.h"
#include "publisher/bootstrap_package.h"
#include "publisher/client_tree.h"
#include "publisher/file_digest.h"
#include "update/blocks/advertised_indices.h"
#include "update/blocks/block_index.h"
#include "update/verify_local_file.h"

namespace velmor::publisher {

namespace update_server = net::update_server;

namespace {

constexpr mode_t kServedMode = 0644;

bool is_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto [outer_end, inner_it] =
        std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outer_end == outer.end();
}

// A folder removed with its content when the scope ends.
class ScratchFolder {
public:
    static Result<ScratchFolder> create_in(const std::filesystem::path& parent) {
        std::string pattern = (parent / ".velmor-publish-check-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return fail(parent.string() + ": " + os_error(errno));
        }
        return ScratchFolder(pattern);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(ScratchFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    explicit ScratchFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

// Unpacks the package with the launcher's extractor and checks every file as the launcher's
// update would, so a package the launcher would refuse or unpack differently is never published.
// The package holds the listed files and nothing else, so they are its whole budget.
Result<void> check_package(const std::filesystem::path& package, const nlohmann::json& files,
                           std::uint64_t listed_bytes,
                           const std::filesystem::path& scratch_parent) {
    auto scratch = ScratchFolder::create_in(scratch_parent);
    if (!scratch) return fail(scratch.error());
    if (auto extracted = install::extract_zip(package, scratch->path(), listed_bytes); !extracted) {
        return fail("the launcher cannot unpack the package: " + extracted.error().text);
    }
    for (const auto& [path, record] : files.items()) {
        auto current = update::verify_local_file(scratch->path() / path,
                                                 record.at("size").get<std::uint64_t>(),
                                                 record.at("hash").get<std::string>());
        if (!current) return fail("checking the package: " + path + ": " + current.error());
        if (!current.value()) return fail("the package does not reproduce " + path);
    }
    return success();
}

update::ReleaseStamp stamp_of(const PublishRequest& request) {
    return {.version = request.version,
            .serial = request.signing->serial,
            .expires = request.signing->expires};
}

Result<void> check_request(const PublishRequest& request) {
    if (const std::string problem = version_problem(request.version); !problem.empty()) {
        return fail("version text " + problem);
    }
    if (request.launcher) {
        if (request.launcher->version.empty()) return fail("the launcher version text is empty");
        if (!is_valid_utf8(request.launcher->version) || !is_valid_utf8(request.launcher->url)) {
            return fail("the launcher version and URL must be UTF-8 text");
        }
        if (request.launcher->url.empty()) return fail("the launcher URL is empty");
    }
    if (request.signing) {
        const std::string comment = update::trusted_comment_text(stamp_of(request));
        // minisign reads the comment line into a buffer of this size, line end and NUL included.
        if (minisign::kTrustedPrefix.size() + comment.size() + 2 >
            minisign::kMaxTrustedCommentLine) {
            return fail("version text too long for the signature's trusted comment");
        }
    }
    std::error_code tree_error;
    std::error_code output_error;
    const auto tree = std::filesystem::weakly_canonical(request.client_tree, tree_error);
    const auto output = std::filesystem::weakly_canonical(request.output, output_error);
    if (!tree_error && !output_error && is_inside(output, tree)) {
        return fail("the output folder " + request.output.string() +
                    " lies inside the client tree; the next release would publish this one");
    }
    return success();
}

Result<void> create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(folder.string() + ": " + error.message());
    return success();
}

}  // namespace

std::string version_problem(const std::string& version) {
    if (version.empty()) return "is empty";
    if (!is_valid_utf8(version)) return "is not UTF-8";
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return "holds a control character";
    }
    if (trim_white_space(version) != version) {
        return "begins or ends with white space, which the launcher trims from the installed "
               "version, so every player would be offered this update forever";
    }
    return {};
}

Result<PublishSummary> publish_release(const PublishRequest& request) {
    if (auto checked = check_request(request); !checked) return fail(checked.error());
    auto tree = list_client_tree(request.client_tree);
    if (!tree) return fail(tree.error());

    std::optional<FileDigest> launcher;
    if (request.launcher) {
        auto digest = read_and_hash(request.launcher->file, nullptr);
        if (!digest) return fail("launcher file " + digest.error());
        launcher = std::move(digest.value());
    }

    const std::filesystem::path manifest_path = request.output / update_server::kManifestPath;
    const std::filesystem::path client_folder = manifest_path.parent_path();
    const std::filesystem::path files_folder = request.output / update_server::kFilesFolder;
    const std::filesystem::path blocks_folder = request.output / update_server::kBlocksFolder;
    if (auto made = create_folders(files_folder); !made) return fail(made.error());

    PublishSummary summary;
    nlohmann::json listed = nlohmann::json::object();
    nlohmann::json indexed = nlohmann::json::object();
    std::vector<ClientFile> published;
    for (const ClientFile& file : tree.value()) {
        const std::filesystem::path destination = files_folder / file.path;
        if (auto made = create_folders(destination.parent_path()); !made) return fail(made.error());
        auto copy = DurableFile::create_beside(destination, kServedMode);
        if (!copy) return fail(destination.string() + ": " + copy.error());
        auto digest = read_and_hash(file.source, &copy.value(), BlockIndexing::LargeFiles);
        if (!digest) return fail(digest.error());
        if (auto committed = copy->commit(); !committed) {
            return fail(destination.string() + ": " + committed.error());
        }
        listed[file.path] = {{"size", digest->size}, {"hash", digest->hash}};
        if (digest->block_index) {
            const std::string& index = *digest->block_index;
            const std::filesystem::path index_path =
                blocks_folder / (file.path + std::string(update_server::kBlockIndexSuffix));
            if (auto made = create_folders(index_path.parent_path()); !made) {
                return fail(made.error());
            }
            if (auto written = replace_file(index_path, index, kServedMode); !written) {
                return fail(index_path.string() + ": " + written.error());
            }
            indexed[file.path] = {{"size", index.size()}, {"hash", sha256_hex(index)}};
        }
        summary.file_bytes += digest->size;
        // The package is made from the copies just hashed, so it cannot disagree with them.
        published.push_back({file.path, destination, file.mode});
    }
    summary.file_count = published.size();

    const std::filesystem::path package_path = files_folder / update_server::kBootstrapPackage;
    auto package = DurableFile::create_beside(package_path, kServedMode);
    if (!package) return fail(package_path.string() + ": " + package.error());
    if (auto written = write_bootstrap_package(published, package.value()); !written) {
        return fail("bootstrap package: " + written.error());
    }
    if (auto synced = package->sync(); !synced) {
        return fail(package_path.string() + ": " + synced.error());
    }
    auto package_digest = read_and_hash(package->path(), nullptr);
    if (!package_digest) return fail(package_digest.error());
    if (auto checked = check_package(package->path(), listed, summary.file_bytes, client_folder);
        !checked) {
        return fail(checked.error());
    }
    if (auto committed = package->commit(); !committed) {
        return fail(package_path.string() + ": " + committed.error());
    }
    summary.package_size = package_digest->size;
    summary.package_hash = package_digest->hash;

    if (launcher) {
        const nlohmann::json record = {{"version", request.launcher->version},
                                       {"size", launcher->size},
                                       {"hash", launcher->hash},
                                       {"url", request.launcher->url}};
        const std::filesystem::path record_path = files_folder / update_server::kLauncherRecord;
        if (auto written = replace_file(record_path, record.dump(2) + "\n", kServedMode);
            !written) {
            return fail(record_path.string() + ": " + written.error());
        }
    }

    nlohmann::json manifest = {
        {"version", request.version},
        {"files", listed},
        {"bootstrap", {{"size", summary.package_size}, {"hash", summary.package_hash}}}};
    // Only when there is one, so a release without large files keeps the manifest it had.
    if (!indexed.empty()) {
        manifest[update::kBlockIndicesMember] = {{"block_size", update::kDefaultBlockSize},
                                                 {"files", indexed}};
    }
    const std::string manifest_text = manifest.dump(2) + "\n";
    // Written just before the manifest: a player who fetches between the two renames is refused
    // once and gets the pair on the next try.
    if (request.signing) {
        const update::ReleaseStamp stamp = stamp_of(request);
        auto signature =
            request.signing->key.sign(manifest_text, update::trusted_comment_text(stamp),
                                      "signature from velmor-publish secret key");
        if (!signature) return fail(signature.error());
        const std::filesystem::path signature_path =
            request.output / update_server::kManifestSignaturePath;
        if (auto written =
                replace_file(signature_path, minisign::to_text(signature.value()), kServedMode);
            !written) {
            return fail(signature_path.string() + ": " + written.error());
        }
        summary.signed_as = stamp;
    }
    if (auto written = replace_file(manifest_path, manifest_text, kServedMode); !written) {
        return fail(manifest_path.string() + ": " + written.error());
    }
    return summary;
}

}  // namespace velmor::publisher
