#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmor::update {

// The client's folder, its working directory when it runs.
inline constexpr std::string_view kClientFolder = "bin";
// The client executable; that it exists is what "installed" means.
inline constexpr std::string_view kClientExecutable = "bin/vxc.bin";

// One record of the manifest's "files", checked: a valid path, an exact size, a lower-case
// 64-digit SHA-256.
struct ManifestFile {
    std::string path;
    std::uint64_t size = 0;
    std::string hash;
};

// The manifest's top level as an update run needs it, checked in this order: "files" is an
// object, it lists the client executable, "version" is a string.
struct ClientManifest {
    const nlohmann::json* files = nullptr;  // points into the parsed document
    std::string version;
};

// The package of a first installation. Its hash text is not checked here: that happens when
// the downloaded package is verified.
struct BootstrapPackage {
    std::string hash;
    std::uint64_t size = 0;
};

// Under "bin/", "/" separated, no empty, "." or ".." segment, no ":" and no "\".
[[nodiscard]] bool is_valid_manifest_path(std::string_view path);

// Exactly 64 ASCII hexadecimal digits, either case.
[[nodiscard]] bool is_valid_hash_text(std::string_view hash);

[[nodiscard]] Result<ClientManifest> read_client_manifest(const nlohmann::json& manifest);

// One entry of "files": path rule, then "size", then "hash" (lower-cased first).
[[nodiscard]] Result<ManifestFile> read_manifest_file(const std::string& path,
                                                      const nlohmann::json& record);

// The sum of the sizes "files" lists, each record read with read_manifest_file (its failure
// otherwise). Saturates rather than wraps.
[[nodiscard]] Result<std::uint64_t> listed_bytes(const ClientManifest& manifest);

// "bootstrap" present, then its "hash", then its "size".
[[nodiscard]] Result<BootstrapPackage> read_bootstrap_package(const nlohmann::json& manifest);

}  // namespace velmor::update
