#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/endpoints.h"
#include "base/result.h"
#include "shell/app_handle.h"
#include "update/manifest_rules.h"

namespace velmor::install {

// One file that must be fetched: its manifest path, exact size and lower-case SHA-256.
struct PendingDownload {
    std::string path;
    std::uint64_t size = 0;
    std::string hash;
};

struct UpdatePlan {
    std::string version;
    std::vector<PendingDownload> pending;  // ascending byte order of the paths
};

// Whether the copy on disk of a checked manifest file is current.
using LocalCheck = std::function<Result<bool>(const update::ManifestFile& file)>;

// Checks the manifest and examines every listed file in ascending path order, stopping at the
// first failure. Writes nothing: the check decides what is current.
[[nodiscard]] Result<UpdatePlan> plan_update(const nlohmann::json& manifest,
                                             const LocalCheck& is_current);

// The destination with the extension of its last component replaced by "vxtmp" (a name without
// one, or starting with its only ".", gets ".vxtmp" added), in the same folder.
[[nodiscard]] std::filesystem::path temporary_path(const std::filesystem::path& destination);

// <base>/client/files/<path> as a WHATWG URL parser reads it: spaces, quotes, angle brackets and
// non-ASCII bytes percent-encoded, "?" starting the query and "#" the fragment (not sent).
[[nodiscard]] std::string client_file_url(std::string_view base_url, std::string_view path);

// Brings the files the manifest lists in `target` up to date, one download at a time, each
// through a temporary file checked twice before it replaces the old one. Returns the manifest's
// version text. Files the manifest does not list are never touched.
[[nodiscard]] Result<std::string> update_client_files(const shell::AppHandlePtr& app,
                                                      const Endpoints& endpoints,
                                                      const std::filesystem::path& target);

}  // namespace velmor::install
