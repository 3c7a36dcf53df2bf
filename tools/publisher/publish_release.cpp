#include "publisher/publish_release.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>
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
#include "publisher/launcher_builds.h"
#include "publisher/leftover_temporaries.h"
#include "publisher/manifest_objects.h"
#include "publisher/output_lock.h"
#include "publisher/release_history.h"
#include "publisher/served_files.h"
#include "selfupdate/launcher_version.h"
#include "update/blocks/advertised_indices.h"
#include "update/blocks/block_index.h"
#include "update/release/object_addresses.h"
#include "update/verify_local_file.h"

namespace velmor::publisher {

namespace update_server = net::update_server;

namespace {

constexpr std::string_view kUntrustedComment = "signature from velmor-publish secret key";

bool is_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto [outer_end, inner_it] =
        std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outer_end == outer.end();
}

// A folder removed with its content when the scope ends.
class ScratchFolder {
public:
    static Result<ScratchFolder> create_in(const std::filesystem::path& parent) {
        std::string pattern = (parent / (std::string(kTemporaryPrefix) + "check-XXXXXX")).string();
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

// The launcher record is signed in the same run as the manifest, so it shares its serial and
// expiry; its version is the launcher's.
update::ReleaseStamp record_stamp_of(const PublishRequest& request) {
    return {.version = request.launcher->version,
            .serial = request.signing->serial,
            .expires = request.signing->expires};
}

// minisign reads the comment line into a buffer of this size, line end and NUL included.
bool fits_trusted_comment(const update::ReleaseStamp& stamp) {
    return minisign::kTrustedPrefix.size() + update::trusted_comment_text(stamp).size() + 2 <=
           minisign::kMaxTrustedCommentLine;
}

Result<void> check_request(const PublishRequest& request) {
    if (const std::string problem = version_problem(request.version); !problem.empty()) {
        return fail("version text " + problem);
    }
    if (request.kept_manifests < kFewestKeptManifests) {
        return fail("the objects of at least " + std::to_string(kFewestKeptManifests) +
                    " manifests are kept: players in the middle of an update still fetch the "
                    "previous release's");
    }
    if (request.launcher) {
        if (request.launcher->version.empty()) return fail("the launcher version text is empty");
        if (!is_valid_utf8(request.launcher->version) || !is_valid_utf8(request.launcher->url)) {
            return fail("the launcher version and URL must be UTF-8 text");
        }
        if (request.launcher->url.empty()) return fail("the launcher URL is empty");
        // The version is part of each build's address, and launchers compare it with their own.
        if (!request.launcher->builds.empty() &&
            !selfupdate::LauncherVersion::read(request.launcher->version)) {
            return fail("launcher version " + request.launcher->version +
                        ": a launcher build's version is numbers joined by dots, e.g. 3.1.0");
        }
        for (const auto& [platform, file] : request.launcher->builds) {
            if (!is_launcher_build_platform(platform)) {
                return fail("launcher build for " + platform +
                            ": not a platform the launcher knows (" +
                            launcher_build_platforms_text() + ")");
            }
            if (auto checked = check_launcher_build(platform, file, request.launcher->version);
                !checked) {
                return fail(checked.error());
            }
        }
    }
    if (request.signing) {
        if (!fits_trusted_comment(stamp_of(request))) {
            return fail("version text too long for the signature's trusted comment");
        }
        if (request.launcher && !fits_trusted_comment(record_stamp_of(request))) {
            return fail("launcher version text too long for the signature's trusted comment");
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

// A piece of the release written aside beside its place and flushed: its rename puts it where
// launchers that fetch by path find it, and its bytes are also those of the object its hash names.
struct StagedPiece {
    DurableFile file;
    std::filesystem::path destination;
    std::uint64_t size = 0;
    std::string hash;
};

// The client files and their block indices, written aside; nothing of them is in place yet.
struct StagedFiles {
    std::vector<StagedPiece> files;    // in the tree's order
    std::vector<StagedPiece> indices;  // in the same order
    nlohmann::json listed = nlohmann::json::object();
    nlohmann::json indexed = nlohmann::json::object();
    std::uint64_t bytes = 0;
};

Result<StagedPiece> stage_bytes(const std::filesystem::path& destination, std::string_view bytes) {
    if (auto made = create_folders(destination.parent_path()); !made) return fail(made.error());
    auto file = create_served_beside(destination);
    if (!file) return fail(destination.string() + ": " + file.error());
    if (auto written = file->write(bytes); !written) {
        return fail(destination.string() + ": " + written.error());
    }
    if (auto synced = file->sync(); !synced) {
        return fail(destination.string() + ": " + synced.error());
    }
    return StagedPiece{std::move(file).value(), destination, bytes.size(), sha256_hex(bytes)};
}

// Reads each client file once, for its copy, its digest and its block index.
Result<StagedFiles> stage_client_files(const std::vector<ClientFile>& tree,
                                       const std::filesystem::path& files_folder,
                                       const std::filesystem::path& blocks_folder) {
    StagedFiles staged;
    for (const ClientFile& file : tree) {
        const std::filesystem::path destination = files_folder / file.path;
        if (auto made = create_folders(destination.parent_path()); !made) return fail(made.error());
        auto copy = create_served_beside(destination);
        if (!copy) return fail(destination.string() + ": " + copy.error());
        auto digest = read_and_hash(file.source, &copy.value(), BlockIndexing::LargeFiles);
        if (!digest) return fail(digest.error());
        if (auto synced = copy->sync(); !synced) {
            return fail(destination.string() + ": " + synced.error());
        }
        staged.listed[file.path] = {{"size", digest->size}, {"hash", digest->hash}};
        staged.bytes += digest->size;
        staged.files.push_back({std::move(copy).value(), destination, digest->size, digest->hash});
        if (digest->block_index) {
            auto index = stage_bytes(
                blocks_folder / (file.path + std::string(update_server::kBlockIndexSuffix)),
                *digest->block_index);
            if (!index) return fail(index.error());
            staged.indexed[file.path] = {{"size", index->size}, {"hash", index->hash}};
            staged.indices.push_back(std::move(index).value());
        }
    }
    return staged;
}

// The package is made from the copies just hashed, so it cannot disagree with them, and checked
// as the launcher would unpack it.
Result<StagedPiece> stage_package(const std::vector<ClientFile>& tree, const StagedFiles& staged,
                                  const std::filesystem::path& destination,
                                  const std::filesystem::path& scratch_parent) {
    std::vector<ClientFile> copies;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        copies.push_back({tree[i].path, staged.files[i].file.path(), tree[i].mode});
    }
    auto package = create_served_beside(destination);
    if (!package) return fail(destination.string() + ": " + package.error());
    if (auto written = write_bootstrap_package(copies, package.value()); !written) {
        return fail("bootstrap package: " + written.error());
    }
    if (auto synced = package->sync(); !synced) {
        return fail(destination.string() + ": " + synced.error());
    }
    auto digest = read_and_hash(package->path(), nullptr);
    if (!digest) return fail(digest.error());
    if (auto checked = check_package(package->path(), staged.listed, staged.bytes, scratch_parent);
        !checked) {
        return fail(checked.error());
    }
    return StagedPiece{std::move(package).value(), destination, digest->size, digest->hash};
}

std::string manifest_text_of(const std::string& version, const StagedFiles& staged,
                             const StagedPiece& package) {
    nlohmann::json manifest = {{"version", version},
                               {"files", staged.listed},
                               {"bootstrap", {{"size", package.size}, {"hash", package.hash}}},
                               {update::kObjectsMember, update::kObjectNaming}};
    // Only when there is one: a release without large files has no such member.
    if (!staged.indexed.empty()) {
        manifest[update::kBlockIndicesMember] = {{"block_size", update::kDefaultBlockSize},
                                                 {"files", staged.indexed}};
    }
    return manifest.dump(2) + "\n";
}

// Every object named by the last `count` history entries as they stand once the manifest is
// recorded: the manifest is always one of them.
Result<std::set<std::string>> objects_to_keep(const ReleaseHistory& history, std::size_t count,
                                              const std::string& manifest) {
    auto entries = history.last(count, manifest);
    if (!entries) return fail(entries.error());
    std::set<std::string> kept;
    for (const ReleaseHistory::Entry& entry : entries.value()) {
        auto named = objects_named_by(entry.manifest);
        if (!named) {
            return fail("history entry " + entry.path.string() + ": " + named.error() +
                        "; which objects it needs cannot be told");
        }
        kept.merge(named.value());
    }
    return kept;
}

struct StoredObjects {
    std::size_t written = 0;
    std::size_t reused = 0;
};

// Every object is looked up before the first is written, so one that holds other bytes stops the
// release with nothing in place. The folder's flush comes before anything that names them.
Result<StoredObjects> store_objects(const ObjectStore& store,
                                    const std::vector<const StagedPiece*>& pieces) {
    StoredObjects stored;
    std::set<std::string> seen;
    std::vector<const StagedPiece*> missing;
    for (const StagedPiece* piece : pieces) {
        if (!seen.insert(piece->hash).second) continue;
        auto presence = store.look_up(piece->hash, piece->size);
        if (!presence) return fail(presence.error());
        if (presence.value() == ObjectStore::Presence::Present) {
            ++stored.reused;
        } else {
            missing.push_back(piece);
        }
    }
    if (missing.empty()) return stored;
    if (auto made = create_folders(store.folder()); !made) return fail(made.error());
    FolderSyncs written;
    for (const StagedPiece* piece : missing) {
        if (auto put = store.put_copy_of(piece->file.path(), piece->hash, written); !put) {
            return fail(put.error());
        }
        ++stored.written;
    }
    written.flush();
    return stored;
}

Result<void> put_in_place(const std::vector<StagedPiece*>& pieces) {
    FolderSyncs renamed;
    for (StagedPiece* piece : pieces) {
        if (auto committed = piece->file.commit(renamed); !committed) {
            return fail(piece->destination.string() + ": " + committed.error());
        }
    }
    renamed.flush();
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
    // From here on the output is this run's alone, and what a killed run left goes first.
    if (auto made = create_folders(request.output); !made) return fail(made.error());
    auto lock = OutputLock::acquire(request.output);
    if (!lock) return fail(lock.error());
    SweptTemporaries swept =
        sweep_leftover_temporaries((request.output / update_server::kManifestPath).parent_path());
    std::vector<StagedBuild> builds;
    if (request.launcher && !request.launcher->builds.empty()) {
        auto staged_builds = stage_launcher_builds(request.launcher->builds,
                                                   request.launcher->version, request.output);
        if (!staged_builds) return fail(staged_builds.error());
        builds = std::move(staged_builds).value();
    }
    auto history = ReleaseHistory::read(request.output / update_server::kHistoryFolder);
    if (!history) return fail(history.error());

    // Written aside and checked; nothing is in place yet.
    const std::filesystem::path files_folder = request.output / update_server::kFilesFolder;
    if (auto made = create_folders(files_folder); !made) return fail(made.error());
    auto staged = stage_client_files(tree.value(), files_folder,
                                     request.output / update_server::kBlocksFolder);
    if (!staged) return fail(staged.error());
    auto package =
        stage_package(tree.value(), staged.value(), files_folder / update_server::kBootstrapPackage,
                      (request.output / update_server::kManifestPath).parent_path());
    if (!package) return fail(package.error());

    PublishSummary summary;
    summary.swept = std::move(swept);
    summary.file_count = staged->files.size();
    summary.file_bytes = staged->bytes;
    summary.package_size = package->size;
    summary.package_hash = package->hash;

    const std::string manifest_text =
        manifest_text_of(request.version, staged.value(), package.value());
    std::optional<minisign::Signature> signature;
    if (request.signing) {
        const update::ReleaseStamp stamp = stamp_of(request);
        auto signed_text = request.signing->key.sign(
            manifest_text, update::trusted_comment_text(stamp), std::string(kUntrustedComment));
        if (!signed_text) return fail(signed_text.error());
        signature = std::move(signed_text.value());
        summary.signed_as = stamp;
    }
    std::optional<std::string> record_text;
    std::optional<minisign::Signature> record_signature;
    if (launcher) {
        nlohmann::json record = {{"version", request.launcher->version},
                                 {"size", launcher->size},
                                 {"hash", launcher->hash},
                                 {"url", request.launcher->url}};
        // Only with builds: a record without them is byte for byte what it was before builds.
        if (!builds.empty()) record["builds"] = builds_member(builds, request.launcher->version);
        record_text = record.dump(2) + "\n";
        if (request.signing) {
            auto signed_text = request.signing->key.sign(
                *record_text, update::trusted_comment_text(record_stamp_of(request)),
                std::string(kUntrustedComment));
            if (!signed_text) return fail(signed_text.error());
            record_signature = std::move(signed_text.value());
        }
    }
    auto kept = objects_to_keep(history.value(), request.kept_manifests, manifest_text);
    if (!kept) return fail(kept.error());

    // In place, each piece before what names it: the objects, then the paths, then the history,
    // the signature and the manifest.
    std::vector<StagedPiece*> pieces;
    for (StagedPiece& file : staged->files)
        pieces.push_back(&file);
    for (StagedPiece& index : staged->indices)
        pieces.push_back(&index);
    pieces.push_back(&package.value());
    const ObjectStore store(request.output / update_server::kObjectsFolder);
    auto stored = store_objects(store, {pieces.begin(), pieces.end()});
    if (!stored) return fail(stored.error());
    summary.objects_written = stored->written;
    summary.objects_reused = stored->reused;
    // The builds are immutable like the objects and go with them, before the record names them.
    if (auto placed = put_builds_in_place(builds); !placed) return fail(placed.error());
    for (const StagedBuild& build : builds) {
        (build.copy ? summary.builds_written : summary.builds_reused).push_back(build.platform);
    }
    if (auto placed = put_in_place(pieces); !placed) return fail(placed.error());

    // The record's signature first, as the manifest's: a launcher that fetches between the two
    // renames is refused once and gets the pair on its next start.
    if (record_signature) {
        const std::filesystem::path signature_path =
            files_folder / update_server::kLauncherRecordSignature;
        if (auto written =
                replace_served_file(signature_path, minisign::to_text(*record_signature));
            !written) {
            return fail(signature_path.string() + ": " + written.error());
        }
    }
    if (record_text) {
        const std::filesystem::path record_path = files_folder / update_server::kLauncherRecord;
        if (auto written = replace_served_file(record_path, *record_text); !written) {
            return fail(record_path.string() + ": " + written.error());
        }
    }
    auto entry = history->record(manifest_text);
    if (!entry) return fail(entry.error());
    summary.history_entry = std::move(entry.value());
    // Written just before the manifest: a player who fetches between the two renames is refused
    // once and gets the pair on the next try.
    if (signature) {
        const std::filesystem::path signature_path =
            request.output / update_server::kManifestSignaturePath;
        if (auto written = replace_served_file(signature_path, minisign::to_text(*signature));
            !written) {
            return fail(signature_path.string() + ": " + written.error());
        }
    }
    const std::filesystem::path manifest_path = request.output / update_server::kManifestPath;
    if (auto written = replace_served_file(manifest_path, manifest_text); !written) {
        return fail(manifest_path.string() + ": " + written.error());
    }

    summary.collected = store.collect(kept.value());
    return summary;
}

}  // namespace velmor::publisher
