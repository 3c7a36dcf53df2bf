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
#include "publisher/zstd_frames.h"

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

// A patch that turns an earlier build of the platform into this one
// (update_server::launcher_build_patch_path): made and copied aside beside its address when
// nothing is there yet, nothing to write when a patch there already gives this build.
struct StagedBuildPatch {
    std::string from;  // the earlier build's SHA-256
    std::filesystem::path destination;
    FrameDigest frame;
    std::optional<DurableFile> copy;  // none: reused
};

// One launcher build, read and checked: copied aside beside its address when nothing is there
// yet, nothing to write when the same bytes are.
struct StagedBuild {
    std::string platform;
    std::filesystem::path destination;
    FileDigest digest;
    std::optional<DurableFile> copy;          // none: reused
    std::vector<StagedBuildPatch> patches{};  // ordered by "from"
};

// Reads each build (platform -> program file) of launcher version `version` and checks its
// address under `output` (update_server::launcher_build_path). An address names one build's
// bytes for good: a file there with other bytes, or anything but a regular file, refuses them
// all, before any copy is made. `version` must already have been read as a LauncherVersion.
[[nodiscard]] Result<std::vector<StagedBuild>> stage_launcher_builds(
    const std::map<std::string, std::filesystem::path>& builds, const std::string& version,
    const std::filesystem::path& output);

// How many earlier builds of its platform a build is patched from: those of the highest versions
// below its own. A launcher updates itself at every start, so nearly every one runs one of the
// last few builds; an older one fetches the whole build, as before patches.
inline constexpr std::size_t kPatchedEarlierBuilds = 3;

// Makes each build's patches from the earlier builds of its platform published under `output`
// (kPatchedEarlierBuilds of them), keeping those smaller than the build, each checked by decoding
// it. A patch already at its address is reused when it gives the build from that earlier one;
// anything else there refuses the release. Returns the earlier builds no patch could start from,
// and why (unreadable): those are no failure.
[[nodiscard]] Result<std::vector<std::string>> stage_build_patches(
    std::vector<StagedBuild>& builds, const std::string& version,
    const std::filesystem::path& output);

// Renames the copies (builds and their patches) into place, their folders flushed before this
// returns, so that nothing written after them can name a build that a crash would take back.
[[nodiscard]] Result<void> put_builds_in_place(std::vector<StagedBuild>& builds);

// The launcher record's "builds" member: platform -> {"version", "size", "sha256"} and, when a
// build has any, "patches": [{"from", "hash", "size"}].
[[nodiscard]] nlohmann::json builds_member(const std::vector<StagedBuild>& builds,
                                           const std::string& version);

}  // namespace velmor::publisher
