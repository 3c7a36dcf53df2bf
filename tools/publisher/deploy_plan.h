#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/result.h"

namespace velmor::publisher {

// What a deploy of the release folder `output` (velmor-publish's --out) uploads, in which order
// and under which rules, for a tool that copies it to a remote and names no path of its own.
// Every path is relative to "root" (client), which is the same folder on the remote and below
// the public address:
//   "version"          the manifest's version
//   "objects"          "folder", the folder new objects are sent to before they are moved into
//                      place ("incoming"), the regular expression of an object's name
//                      ("name_pattern"), the folder's objects by name with their sizes
//                      ("sizes"), those the manifest names that the release before did not
//                      ("new"), and those the last `kept_manifests`
//                      releases name ("kept", with that number as "kept_manifests"), the
//                      files' zstd frames among them: sent first, never overwritten
//   "launcher_builds"  "folder" and its "files", the builds and their patches
//                      (from-<sha256>.zst): sent next, never overwritten
//   "files"            every other file but the records, the history and the manifest's pair
//   "records"          the launcher record's signature and the record, those there, one by one
//   "history"          "folder", its "entries" and their "name_pattern": never overwritten
//   "last"             the manifest's signature, when there is one, and the manifest, one by one
//   "apt"              only when the folder holds the launcher's APT repository, beside client/:
//                      its own root and stages, sent after the release (apt_repository_plan.h)
// The publisher's temporaries are in none of them. Refused when the folder is not a whole
// published release: no manifest, a manifest without objects, no history, a last history entry
// that is not the manifest (a publication in progress), or an object it names missing.
[[nodiscard]] Result<nlohmann::json> deploy_plan(const std::filesystem::path& output,
                                                 std::size_t kept_manifests);

}  // namespace velmor::publisher
