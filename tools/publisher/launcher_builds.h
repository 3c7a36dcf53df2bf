#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/durable_file.h"
#include "base/result.h"
#include "base/update_server.h"
#include "publisher/file_digest.h"

namespace velmor::publisher {

// The platforms whose launcher updates itself from a build the launcher record announces, by the
// launcher's own names for them.
inline constexpr std::array kLauncherBuildPlatforms = {update_server::kWindowsPlatform};

[[nodiscard]] bool is_launcher_build_platform(std::string_view platform);
// The known platforms, joined by ", ", for texts that name them.
[[nodiscard]] std::string launcher_build_platforms_text();

// Refuses, before anything is written, a build (platform -> program file) larger than launchers
// fetch, or whose version resource does not say `version`: that one would be staged, then never
// update itself, since a launcher finds its install by the folder named after its own version.
// A file that is not a regular file passes; reading it for the copy says why it is refused.
[[nodiscard]] Result<void> check_launcher_build(const std::string& platform,
                                                const std::filesystem::path& file,
                                                const std::string& version);

// One launcher build, read and checked: copied aside beside its address when nothing is there
// yet, nothing to write when the same bytes are.
struct StagedBuild {
    std::string platform;
    std::filesystem::path destination;
    FileDigest digest;
    std::optional<DurableFile> copy;  // none: reused
};

// Reads each build (platform -> program file) of launcher version `version` and checks its
// address under `output` (update_server::launcher_build_path). An address names one build's
// bytes for good: a file there with other bytes, or anything but a regular file, refuses them
// all, before any copy is made. `version` must already have been read as a LauncherVersion.
[[nodiscard]] Result<std::vector<StagedBuild>> stage_launcher_builds(
    const std::map<std::string, std::filesystem::path>& builds, const std::string& version,
    const std::filesystem::path& output);

// Renames the copies into place, their folders flushed before this returns, so that nothing
// written after them can name a build that a crash would take back.
[[nodiscard]] Result<void> put_builds_in_place(std::vector<StagedBuild>& builds);

// The launcher record's "builds" member: platform -> {"version", "size", "sha256"}.
[[nodiscard]] nlohmann::json builds_member(const std::vector<StagedBuild>& builds,
                                           const std::string& version);

}  // namespace velmor::publisher
