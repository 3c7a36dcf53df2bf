#pragma once

#include <string>
#include <string_view>

namespace velmor::update_server {

// Where things are on the update server, relative to its base URL. The launcher reads these
// paths and the publisher writes a release folder in the same layout, so both use this one
// header.

inline constexpr std::string_view kManifestPath = "client/manifest.json";
// The manifest's detached minisign signature, when releases are signed.
inline constexpr std::string_view kManifestSignaturePath = "client/manifest.json.minisig";
// Every client file is served at kFilesFolder + "/" + its manifest path.
inline constexpr std::string_view kFilesFolder = "client/files";
// A client file's block index, when the manifest advertises one, is served at
// kBlocksFolder + "/" + its manifest path + kBlockIndexSuffix: a tree of its own, so that no
// index can take the name of a listed file.
inline constexpr std::string_view kBlocksFolder = "client/blocks";
inline constexpr std::string_view kBlockIndexSuffix = ".vxblocks";
// Immutable objects: every client file, the bootstrap package and every block index is also
// served at kObjectsFolder + "/" + the SHA-256 of its bytes, an address whose content never
// changes, shared by every release that holds the same bytes. The manifest says so with its
// "objects" member (update/release/object_addresses.h).
inline constexpr std::string_view kObjectsFolder = "client/objects";
// The manifests the publisher has published, one file each, numbered in order: what decides which
// objects a release that is gone still needs.
inline constexpr std::string_view kHistoryFolder = "client/history";
// The bootstrap package and the launcher record sit in the files folder under these names.
inline constexpr std::string_view kBootstrapPackage = "VelmorOT-Client.zip";
inline constexpr std::string_view kLauncherRecord = "launcher.json";
// The launcher record's detached minisign signature, beside it in the files folder.
inline constexpr std::string_view kLauncherRecordSignature = "launcher.json.minisig";
// The launcher builds the record announces for launchers to update themselves, each at
// kLauncherBuildsFolder/<platform>/<version>/kLauncherProgram: an address that names one build's
// bytes for good. Windows is the one platform whose launcher updates itself.
inline constexpr std::string_view kLauncherBuildsFolder = "client/launcher";
inline constexpr std::string_view kWindowsPlatform = "windows-x86_64";
inline constexpr std::string_view kLauncherProgram = "velmor-launcher.exe";
// Answers the players-online query (a JSON POST).
inline constexpr std::string_view kPlayersOnlinePath = "login.php";

// base + "/" + path: the base URL has no trailing slash.
[[nodiscard]] inline std::string url(std::string_view base_url, std::string_view path) {
    return std::string(base_url) + "/" + std::string(path);
}

// The URL of a file in the files folder.
[[nodiscard]] inline std::string files_url(std::string_view base_url, std::string_view name) {
    return url(base_url, std::string(kFilesFolder) + "/" + std::string(name));
}

// Where a launcher build is served, relative to the base URL.
[[nodiscard]] inline std::string launcher_build_path(std::string_view platform,
                                                     std::string_view version) {
    return std::string(kLauncherBuildsFolder) + "/" + std::string(platform) + "/" +
           std::string(version) + "/" + std::string(kLauncherProgram);
}

// Where the patch that turns the build of `old_sha256` (64 lower-case hex digits, the
// record's "from") into the build of `version` is served, beside that build: a zstd frame
// whose address, like the build's, names one set of bytes for good.
[[nodiscard]] inline std::string launcher_build_patch_path(std::string_view platform,
                                                           std::string_view version,
                                                           std::string_view old_sha256) {
    return std::string(kLauncherBuildsFolder) + "/" + std::string(platform) + "/" +
           std::string(version) + "/from-" + std::string(old_sha256) + ".zst";
}

}  // namespace velmor::update_server
