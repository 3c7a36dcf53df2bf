#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/process_services.h"
#include "base/result.h"
#include "base/server_addresses.h"
#include "selfupdate/launcher_version.h"
#include "update/release/compressed_forms.h"

namespace velmor::selfupdate {

// A launcher build the launcher record announces for one platform, served at
// update_server::launcher_build_path(platform, version).
struct PublishedBuild {
    LauncherVersion version;
    std::uint64_t size = 0;
    std::string sha256;  // lower case
    // The entry's "patches", read by a client file's rules (read_compressed_forms): frames that
    // turn an earlier build into this one, served at
    // update_server::launcher_build_patch_path(platform, version, from). Nothing else: a build
    // has no compressed form. What is left out is in `frames.unusable`, named after the entry
    // ("launcher.json: builds.<platform>: patches[1]: from inválido").
    update::CompressedForms frames{};
};

// A launcher build is one program file; anything near this is not one.
inline constexpr std::uint64_t kMostBuildBytes = 1ull << 30;

// The build of `record` (its "builds" member) for `platform`; nothing when it announces none.
// Fails when the entry is there but malformed: a version that is not numbers joined by dots, a
// size that is not a whole number up to kMostBuildBytes, a SHA-256 that is not 64 hex digits.
// A faulty patch never fails it: it is left out, and costs only that way of fetching the build.
[[nodiscard]] Result<std::optional<PublishedBuild>> read_published_build(
    const nlohmann::json& record, std::string_view platform);

// A launcher record the release keys vouch for: the build it announces for one platform, if
// any, and the serial of its signature.
struct TrustedRecord {
    std::optional<PublishedBuild> build;
    std::uint64_t serial = 0;
};

// Fetches the launcher record and its detached signature, checks the signature over the
// record's exact bytes against the release keys (one of them must have made it, it must not
// have expired, and its serial must not be below `accepted_serial`, so that an older record
// cannot come back) before the record is parsed, and reads the build for `platform`. `now` is
// in seconds since 1970-01-01T00:00:00Z.
[[nodiscard]] Result<TrustedRecord> fetch_published_build(
    const ServerAddresses& server, const ProcessServices& services, std::string_view platform,
    std::int64_t now, std::optional<std::uint64_t> accepted_serial);

}  // namespace velmor::selfupdate
