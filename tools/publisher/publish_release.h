#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "publisher/leftover_temporaries.h"
#include "publisher/object_store.h"
#include "publisher/publish_request.h"
#include "update/release/release_stamp.h"

namespace velmor::publisher {

struct PublishSummary {
    std::size_t file_count = 0;
    std::uint64_t file_bytes = 0;
    std::uint64_t package_size = 0;
    std::string package_hash;
    std::optional<update::ReleaseStamp> signed_as;  // when the release was signed
    std::vector<std::string> builds_written;        // platforms whose launcher build was copied
    std::vector<std::string> builds_reused;         // already at their address with the same bytes
    std::size_t compressed_forms = 0;               // files listed with a compressed form ("zstd")
    std::uint64_t compressed_bytes = 0;
    std::size_t patches = 0;  // patches listed, from old versions of the same paths
    std::uint64_t patch_bytes = 0;
    // Old versions (of client files and launcher builds) no patch could start from, and why: an
    // object gone or holding other bytes, a build unreadable. None is a failure.
    std::vector<std::string> unpatched;
    std::size_t build_patches_written = 0;  // launcher build patches copied to their addresses
    std::size_t build_patches_reused = 0;   // already there, giving the same build
    std::uint64_t build_patch_bytes = 0;
    std::size_t objects_written = 0;
    std::size_t objects_reused = 0;  // already there with the same bytes, from earlier releases
    std::optional<std::filesystem::path> history_entry;  // none when the manifest was the latest
    ObjectStore::Collection collected;                   // what went from client/objects
    SweptTemporaries swept;  // what killed publishers left anywhere under client/, removed first
};

// Writes the update server's tree under `output`, in this order, each file written aside, flushed
// and renamed into place:
//   client/objects/<sha256>            first, every piece of the release below that is not there
//                                      yet: files, block indices, the package, and the frames of
//                                      the files (a compressed form when it is worth it, patches
//                                      from the versions of the same path in the releases before,
//                                      read from their objects). Never replaced: one that is there
//                                      is reused when it holds the same bytes, and refuses the
//                                      release when it holds others
//   client/launcher/<platform>/<version>/velmor-launcher.exe
//                                      each launcher build, by the same rule as an object: the
//                                      address names one build's bytes for good; beside it,
//                                      from-<sha256>.zst, its patches from earlier builds
//   client/files/<path>                one copy of every client file
//   client/blocks/<path>.vxblocks      the block index of each file from 1 MiB up (up to the
//                                      launcher's block cap), advertised by the manifest
//   client/files/VelmorOT-Client.zip   the bootstrap package, checked by unpacking it with the
//                                      launcher's own extractor before anything is put in place
//   client/files/launcher.json.minisig when a launcher release is given and signing: the
//                                      record's signature, stamped with the launcher version and
//                                      the manifest's serial and expiry
//   client/files/launcher.json         when a launcher release is given; its "builds" member
//                                      announces the builds, so it follows them and its signature
//   client/history/<sequence>.json     the manifest, unless it is the latest entry already
//   client/manifest.json.minisig       when signing: the manifest's minisign signature, whose
//                                      trusted comment is the release's stamp
//   client/manifest.json               last, so it never names a file that is not there yet; it
//                                      says "objects": "sha256"
// Before writing anything it takes the output's lock (OutputLock: a second publisher on the same
// folder is refused) and removes every temporary a killed publisher left under client/.
// Then every object that neither the manifest nor one of the last `kept_manifests` history
// entries names is removed, with the temporary files of a publisher stopped half way; anything
// else in client/objects is left alone and named in the summary. Everything is checked before
// anything is put in place. Files and indices of earlier releases that this one no longer lists
// are left at their paths: the launcher fetches only what the manifest names.
[[nodiscard]] Result<PublishSummary> publish_release(const PublishRequest& request);

}  // namespace velmor::publisher
