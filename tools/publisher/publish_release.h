#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "publisher/signing_key.h"
#include "update/release/release_stamp.h"

namespace velmor::publisher {

// The launcher build a release announces in client/files/launcher.json.
struct LauncherRelease {
    std::filesystem::path file;  // read for its size and SHA-256
    std::string version;
    std::string url;  // where players download it; the publisher does not copy it there
};

// How a release is signed: the key, the serial and the end of the signature's validity.
struct ReleaseSigning {
    SigningKey key;
    std::uint64_t serial = 0;
    std::int64_t expires = 0;  // seconds since 1970-01-01T00:00:00Z
};

struct PublishRequest {
    std::filesystem::path client_tree;  // holds bin/vxc.bin and the rest under bin/
    std::string version;
    std::filesystem::path output;  // the update server's web root
    std::optional<LauncherRelease> launcher;
    std::optional<ReleaseSigning> signing{};
};

struct PublishSummary {
    std::size_t file_count = 0;
    std::uint64_t file_bytes = 0;
    std::uint64_t package_size = 0;
    std::string package_hash;
    std::optional<update::ReleaseStamp> signed_as;  // when the release was signed
};

// Why a version text would be a poor release name (the launcher compares it with the text it
// wrote to installed_version.txt and reads back trimmed); empty when it is fine.
[[nodiscard]] std::string version_problem(const std::string& version);

// Writes the update server's tree under `output`:
//   client/files/<path>                one copy of every client file
//   client/files/VelmorOT-Client.zip   the bootstrap package, checked by unpacking it with the
//                                      launcher's own extractor before it is put in place
//   client/files/launcher.json         when a launcher release is given
//   client/blocks/<path>.vxblocks      the block index of each file from 1 MiB up (up to the
//                                      launcher's block cap), advertised by the manifest
//   client/manifest.json.minisig       when signing: the manifest's minisign signature, whose
//                                      trusted comment is the release's stamp; just before
//   client/manifest.json               last, so it never names a file that is not there yet
// Everything is checked before anything is written; each file is replaced whole, by rename.
// Files of earlier releases that this one no longer lists are left in place, and so are indices
// of files this one no longer indexes: the launcher fetches only the indices the manifest
// advertises, with their size and hash.
[[nodiscard]] Result<PublishSummary> publish_release(const PublishRequest& request);

}  // namespace velmor::publisher
