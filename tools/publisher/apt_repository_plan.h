#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/result.h"

namespace velmor::publisher {

// The launcher's APT repository that velmor-publish-apt keeps beside a release, under "apt/" of
// the web root:
//   pool/<component>/<letter>/<package>/<package>_<version>_<arch>.deb   never rewritten
//   dists/<suite>/<component>/binary-<arch>/by-hash/SHA256/<digest>      never rewritten
//   dists/<suite>/<component>/binary-<arch>/Packages, Packages.gz        rewritten in place
//   dists/<suite>/Release, Release.gpg, InRelease                        rewritten in place
// apt reads InRelease (or Release and Release.gpg) first and then the indexes it names, which
// name the packages: uploaded in the opposite order, a player's apt never finds a name that is
// not there yet.

// The deploy plan's "apt" member of the web root `output`, or nothing when it holds no
// repository: "root" (apt) and "stages", each sent whole before the next, with "what" it is,
// its "files" below the root, whether one there is never overwritten ("immutable"), whether
// they go "one_by_one" in their order, and the "cache_control" they are served with; then
// "served_as_sent", the files whose bytes the public address must give back. Refused when there
// is no suite or a suite holds no InRelease (a repository velmor-publish-apt did not finish).
[[nodiscard]] Result<std::optional<nlohmann::json>> apt_repository_plan(
    const std::filesystem::path& output);

}  // namespace velmor::publisher
