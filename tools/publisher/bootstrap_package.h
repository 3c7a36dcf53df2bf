#pragma once

#include <filesystem>
#include <vector>

#include "base/durable_file.h"
#include "base/result.h"
#include "publisher/client_tree.h"

namespace velmor::publisher {

// Writes the bootstrap package into `package`: a ZIP archive (deflate) with one entry per
// file, in the order given, each named by its manifest path (flagged UTF-8) and read from its
// source. Permission bits are kept; owner, group and every time stamp are fixed, and the time
// zone plays no part, so the same files always give the same bytes.
[[nodiscard]] Result<void> write_bootstrap_package(const std::vector<ClientFile>& files,
                                                   DurableFile& package);

}  // namespace velmor::publisher
