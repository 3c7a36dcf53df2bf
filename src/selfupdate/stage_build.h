#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/process_services.h"
#include "base/result.h"
#include "base/server_addresses.h"
#include "selfupdate/installed_builds.h"
#include "selfupdate/launcher_version.h"

namespace velmor::selfupdate {

// What starts every line the launcher's updating of itself writes to the log.
inline constexpr std::string_view kLogPrefix = "autoatualização: ";

struct StageRequest {
    const ServerAddresses& server;  // the release keys among them: none, and nothing is fetched
    const ProcessServices& services;
    InstallLayout layout;
    LauncherVersion running;
    std::string_view platform;
    std::int64_t now = 0;  // seconds since 1970-01-01T00:00:00Z, for the signature's expiry
};

// Stages the build the signed launcher record announces for the platform when it is strictly
// newer than the running one: downloaded into its folder under a temporary name, its size and
// SHA-256 checked against the record's and its version resource against the version named, then
// renamed to the program's name, so that a starter never sees a build that is not whole. When
// the record lists a patch from the SHA-256 of the running build's program, the build is first
// made from it, decoded against that program, and judged by the same checks; a patch that fails
// in any way is a line in the log with its reason, and the whole build is fetched then. The
// running build is never touched. What a stopped run left (a folder with no program, a part of
// a download) goes first, before the record is fetched. A record whose serial is below the
// highest accepted in the builds folder is refused; an accepted one raises it. The text, on
// success as on failure, is the last line the log says about it; the lines about a patch (the
// record's faulty ones left out, the one tried) go to the log before it, after kLogPrefix.
[[nodiscard]] Result<std::string> stage_newer_build(const StageRequest& request);

}  // namespace velmor::selfupdate
