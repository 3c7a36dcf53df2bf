#pragma once

#include <string>
#include <vector>

#include "publisher/file_digest.h"
#include "publisher/launcher_builds.h"
#include "publisher/publish_request.h"

namespace velmor::publisher {

// The launcher record players' launchers read: the version, size, hash and download address of
// the announced launcher and, with builds, its "builds" member.
[[nodiscard]] std::string launcher_record_text(const LauncherRelease& launcher,
                                               const FileDigest& program,
                                               const std::vector<StagedBuild>& builds);

}  // namespace velmor::publisher
