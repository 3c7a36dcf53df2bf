/*
 * Copies staged pieces into the object store under their hashes, skipping those already there. A
 * first pass only looks up and sorts; a second writes the missing ones and flushes once at the
 * end.
 */
#include "publisher/stored_objects.h"

#include <set>
#include <string>

#include "base/durable_file.h"
#include "publisher/served_files.h"

namespace velmor::publisher {

Result<StoredObjects> store_objects(const ObjectStore& store,
                                    const std::vector<const StagedPiece*>& pieces) {
    StoredObjects stored;
    std::set<std::string> seen;
    std::vector<const StagedPiece*> missing;
    for (const StagedPiece* piece : pieces) {
        // Pieces with equal content share one object and count once: three pieces, two of them
        // identical, give a `written` plus `reused` of 2.
        if (!seen.insert(piece->hash).second) continue;
        auto presence = store.look_up(piece->hash, piece->size);
        if (!presence) return fail(presence.error());
        if (presence.value() == ObjectStore::Presence::Present) {
            ++stored.reused;
        } else {
            missing.push_back(piece);
        }
    }
    // With nothing to write, the folder is neither created nor flushed.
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

}  // namespace velmor::publisher
