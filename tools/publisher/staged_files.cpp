/*
 * Writes client files and their block indices under temporary names beside their destinations,
 * then renames them into place as a separate later step. Staging hashes a file in the same read
 * that copies it, so the recorded size and hash describe the bytes copied. The result carries the
 * open-ended work forward: pieces to rename, JSON records to publish and a byte total.
 * put_in_place must wait until whatever reads the staged copies by their temporary paths is done.
 */
#include "publisher/staged_files.h"

#include <string_view>
#include <utility>

#include "base/sha256.h"
#include "base/update_server.h"
#include "publisher/file_digest.h"
#include "publisher/served_files.h"

namespace velmor::publisher {

namespace {

// The hash is taken from the bytes in memory, not read back from the file, and the piece takes
// over ownership of the file.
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

}  // namespace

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
        // One entry is added per tree file, in step with the tree, because stage_package and
        // stage_frames pair the two by index.
        staged.files.push_back({std::move(copy).value(), destination, digest->size, digest->hash});
        // Files without a block index add nothing here, so `indices` can be shorter than `files`
        // and must not be paired with the tree by position.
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

Result<void> put_in_place(const std::vector<StagedPiece*>& pieces) {
    // Commits share this collector, and the flush runs once after the last rename instead of after
    // each one.
    FolderSyncs renamed;
    for (StagedPiece* piece : pieces) {
        if (auto committed = piece->file.commit(renamed); !committed) {
            return fail(piece->destination.string() + ": " + committed.error());
        }
    }
    renamed.flush();
    return success();
}

}  // namespace velmor::publisher
