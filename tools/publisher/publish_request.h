#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "publisher/signing_key.h"

namespace velmor::publisher {

// The launcher build a release announces in client/files/launcher.json.
struct LauncherRelease {
    std::filesystem::path file;  // read for its size and SHA-256
    std::string version;
    std::string url;  // where players download it; the publisher does not copy it there
    // The builds launchers update themselves from, by platform (kLauncherBuildPlatforms): each
    // is copied to its address and announced in the record's "builds". With any, `version` must
    // be a launcher version (numbers joined by dots).
    std::map<std::string, std::filesystem::path> builds{};
};

// How a release is signed: the key, the serial and the end of the signature's validity.
struct ReleaseSigning {
    SigningKey key;
    std::uint64_t serial = 0;
    std::int64_t expires = 0;  // seconds since 1970-01-01T00:00:00Z
};

// How many of the last published manifests keep their objects: by default, and at least the
// current one and the one before, which players in the middle of an update still fetch from.
inline constexpr std::size_t kDefaultKeptManifests = 3;
inline constexpr std::size_t kFewestKeptManifests = 2;

struct PublishRequest {
    std::filesystem::path client_tree;  // holds bin/vxc.bin and the rest under bin/
    std::string version;
    std::filesystem::path output;  // the update server's web root
    std::optional<LauncherRelease> launcher;
    std::optional<ReleaseSigning> signing{};
    std::size_t kept_manifests = kDefaultKeptManifests;
};

}  // namespace velmor::publisher
