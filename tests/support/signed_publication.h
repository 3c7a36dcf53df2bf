#pragma once

#include <filesystem>

#include "base/result.h"
#include "publisher/signing_key.h"
#include "update/release/release_stamp.h"

namespace velmor::test {

// Writes the update server's files of a signed release of `client_tree` (which holds bin/...)
// under `output`: the files, the bootstrap package, the manifest and its signature, whose trusted
// comment is `stamp`. On Linux the publisher itself does it. The publisher runs on the build
// machine and is not part of the Windows build, so there the same files are laid out from the
// test fixtures and signed with the publisher's own signing key.
[[nodiscard]] Result<void> publish_signed(const std::filesystem::path& client_tree,
                                          const std::filesystem::path& output,
                                          publisher::SigningKey key,
                                          const update::ReleaseStamp& stamp);

}  // namespace velmor::test
