#include "publisher/publish_release.h"

#include <set>
#include <utility>
#include <vector>

#include "base/minisign.h"
#include "base/update_server.h"
#include "publisher/client_tree.h"
#include "publisher/file_digest.h"
#include "publisher/kept_objects.h"
#include "publisher/launcher_builds.h"
#include "publisher/launcher_record.h"
#include "publisher/manifest_text.h"
#include "publisher/output_lock.h"
#include "publisher/patch_sources.h"
#include "publisher/release_history.h"
#include "publisher/release_signatures.h"
#include "publisher/request_check.h"
#include "publisher/served_files.h"
#include "publisher/staged_files.h"
#include "publisher/staged_frames.h"
#include "publisher/staged_package.h"
#include "publisher/stored_objects.h"

namespace velmor::publisher {

namespace {

// The launcher program the record announces, read for its size and SHA-256.
Result<std::optional<FileDigest>> read_launcher_program(const PublishRequest& request) {
    if (!request.launcher) return std::optional<FileDigest>();
    auto digest = read_and_hash(request.launcher->file, nullptr);
    if (!digest) return fail("launcher file " + digest.error());
    return std::optional<FileDigest>(std::move(digest.value()));
}

Result<std::vector<StagedBuild>> stage_builds(const PublishRequest& request) {
    if (!request.launcher || request.launcher->builds.empty()) return std::vector<StagedBuild>();
    return stage_launcher_builds(request.launcher->builds, request.launcher->version,
                                 request.output);
}

// The documents that name the pieces: the manifest, the launcher record and their signatures.
struct ReleaseDocuments {
    std::string manifest;
    std::optional<std::string> record;
    ReleaseSignatures signatures;
};

Result<ReleaseDocuments> documents_of(const PublishRequest& request, const StagedFiles& staged,
                                      const StagedPiece& package, const StagedFrames& frames,
                                      const std::optional<FileDigest>& launcher,
                                      const std::vector<StagedBuild>& builds) {
    ReleaseDocuments documents{
        .manifest = manifest_text_of(request.version, staged, package, frames.members),
        .record = std::nullopt,
        .signatures = {}};
    if (launcher) documents.record = launcher_record_text(*request.launcher, *launcher, builds);
    auto signatures = sign_release(request, documents.manifest, documents.record);
    if (!signatures) return fail(signatures.error());
    documents.signatures = std::move(signatures.value());
    return documents;
}

// The frames of the client files: patches from the files of the releases before, whose objects
// the collection keeps with this one's, and compressed forms, those listed already reused.
Result<StagedFrames> frames_of(const PublishRequest& request, const ReleaseHistory& history,
                               const std::vector<ClientFile>& tree, const StagedFiles& staged,
                               const StagedPiece& package, const ObjectStore& store) {
    const std::string plain = manifest_text_of(request.version, staged, package);
    auto before = releases_before(history, request.kept_manifests, plain);
    if (!before) return fail(before.error());
    auto known = history.recorded(request.kept_manifests);
    if (!known) return fail(known.error());
    auto sources = patch_sources(before.value(), known.value());
    if (!sources) return fail(sources.error());
    return stage_frames(tree, staged, sources.value(), store);
}

// The patches of the builds, and what they tell the summary.
Result<void> patch_builds(const PublishRequest& request, std::vector<StagedBuild>& builds,
                          PublishSummary& summary) {
    if (builds.empty()) return success();
    auto unusable = stage_build_patches(builds, request.launcher->version, request.output);
    if (!unusable) return fail(unusable.error());
    for (std::string& text : unusable.value())
        summary.unpatched.push_back("launcher build " + std::move(text));
    for (const StagedBuild& build : builds) {
        for (const StagedBuildPatch& patch : build.patches) {
            ++(patch.copy ? summary.build_patches_written : summary.build_patches_reused);
            summary.build_patch_bytes += patch.frame.size;
        }
    }
    return success();
}

// Every piece that is also an object: the files, the block indices, the package.
std::vector<StagedPiece*> pieces_of(StagedFiles& staged, StagedPiece& package) {
    std::vector<StagedPiece*> pieces;
    for (StagedPiece& file : staged.files)
        pieces.push_back(&file);
    for (StagedPiece& index : staged.indices)
        pieces.push_back(&index);
    pieces.push_back(&package);
    return pieces;
}

// One document of the release replacing the one at `path`; a failure names the path.
Result<void> put_document(const std::filesystem::path& path, const std::string& text) {
    if (auto written = replace_served_file(path, text); !written) {
        return fail(path.string() + ": " + written.error());
    }
    return success();
}

// The record's signature first, as the manifest's: a launcher that fetches between the two
// renames is refused once and gets the pair on its next start.
Result<void> put_launcher_record(const std::filesystem::path& files_folder,
                                 const ReleaseDocuments& documents) {
    if (const auto& signature = documents.signatures.record) {
        if (auto written = put_document(files_folder / update_server::kLauncherRecordSignature,
                                        minisign::to_text(*signature));
            !written) {
            return written;
        }
    }
    if (!documents.record) return success();
    return put_document(files_folder / update_server::kLauncherRecord, *documents.record);
}

// The signature just before the manifest: a player who fetches between the two renames is
// refused once and gets the pair on the next try.
Result<void> put_manifest(const std::filesystem::path& output, const ReleaseDocuments& documents) {
    if (const auto& signature = documents.signatures.manifest) {
        if (auto written = put_document(output / update_server::kManifestSignaturePath,
                                        minisign::to_text(*signature));
            !written) {
            return written;
        }
    }
    return put_document(output / update_server::kManifestPath, documents.manifest);
}

}  // namespace

Result<PublishSummary> publish_release(const PublishRequest& request) {
    if (auto checked = check_request(request); !checked) return fail(checked.error());
    auto tree = list_client_tree(request.client_tree);
    if (!tree) return fail(tree.error());
    auto launcher = read_launcher_program(request);
    if (!launcher) return fail(launcher.error());

    // From here on the output is this run's alone, and what a killed run left goes first.
    if (auto made = create_folders(request.output); !made) return fail(made.error());
    auto lock = OutputLock::acquire(request.output);
    if (!lock) return fail(lock.error());
    const std::filesystem::path client_folder =
        (request.output / update_server::kManifestPath).parent_path();
    PublishSummary summary;
    summary.swept = sweep_leftover_temporaries(client_folder);
    auto builds = stage_builds(request);
    if (!builds) return fail(builds.error());
    auto history = ReleaseHistory::read(request.output / update_server::kHistoryFolder);
    if (!history) return fail(history.error());

    // Written aside and checked; nothing is in place yet.
    const std::filesystem::path files_folder = request.output / update_server::kFilesFolder;
    if (auto made = create_folders(files_folder); !made) return fail(made.error());
    auto staged = stage_client_files(tree.value(), files_folder,
                                     request.output / update_server::kBlocksFolder);
    if (!staged) return fail(staged.error());
    auto package = stage_package(tree.value(), staged.value(),
                                 files_folder / update_server::kBootstrapPackage, client_folder);
    if (!package) return fail(package.error());
    summary.file_count = staged->files.size();
    summary.file_bytes = staged->bytes;
    summary.package_size = package->size;
    summary.package_hash = package->hash;
    const ObjectStore store(request.output / update_server::kObjectsFolder);
    auto frames =
        frames_of(request, history.value(), tree.value(), staged.value(), package.value(), store);
    if (!frames) return fail(frames.error());
    summary.compressed_forms = frames->compressed_forms;
    summary.compressed_bytes = frames->compressed_bytes;
    summary.patches = frames->patches;
    summary.patch_bytes = frames->patch_bytes;
    summary.unpatched = frames->unusable_sources;
    if (auto patched = patch_builds(request, builds.value(), summary); !patched) {
        return fail(patched.error());
    }
    auto documents = documents_of(request, staged.value(), package.value(), frames.value(),
                                  launcher.value(), builds.value());
    if (!documents) return fail(documents.error());
    if (request.signing) summary.signed_as = manifest_stamp(request);
    auto kept = objects_to_keep(history.value(), request.kept_manifests, documents->manifest);
    if (!kept) return fail(kept.error());

    // In place, each piece before what names it: the objects, then the paths, then the history,
    // the signature and the manifest.
    const std::vector<StagedPiece*> pieces = pieces_of(staged.value(), package.value());
    std::vector<const StagedPiece*> objects(pieces.begin(), pieces.end());
    for (const StagedPiece& frame : frames->frames)
        objects.push_back(&frame);
    auto stored = store_objects(store, objects);
    // The frames were written aside only to be copied into their objects.
    drop_staged_frames(frames.value());
    if (!stored) return fail(stored.error());
    summary.objects_written = stored->written;
    summary.objects_reused = stored->reused;
    // Frames listed before are reused from their objects without a piece of their own; files of
    // the same bytes share theirs.
    std::set<std::string> counted;
    for (const StagedPiece* piece : objects)
        counted.insert(piece->hash);
    for (const ListedFrame& frame : frames->reused)
        summary.objects_reused += counted.insert(frame.hash).second ? 1 : 0;
    // The builds are immutable like the objects and go with them, before the record names them.
    if (auto placed = put_builds_in_place(builds.value()); !placed) return fail(placed.error());
    for (const StagedBuild& build : builds.value()) {
        (build.copy ? summary.builds_written : summary.builds_reused).push_back(build.platform);
    }
    if (auto placed = put_in_place(pieces); !placed) return fail(placed.error());
    if (auto put = put_launcher_record(files_folder, documents.value()); !put) {
        return fail(put.error());
    }
    auto entry = history->record(documents->manifest);
    if (!entry) return fail(entry.error());
    summary.history_entry = std::move(entry.value());
    if (auto put = put_manifest(request.output, documents.value()); !put) return fail(put.error());

    summary.collected = store.collect(kept.value());
    return summary;
}

}  // namespace velmor::publisher
