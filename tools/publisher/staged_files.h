#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/durable_file.h"
#include "base/result.h"
#include "publisher/client_tree.h"

namespace velmor::publisher {

// A piece of the release written aside beside its place and flushed: its rename puts it where
// launchers that fetch by path find it, and its bytes are also those of the object its hash names.
struct StagedPiece {
    DurableFile file;
    std::filesystem::path destination;
    std::uint64_t size = 0;
    std::string hash;
};

// The client files and their block indices, written aside; nothing of them is in place yet.
struct StagedFiles {
    std::vector<StagedPiece> files;    // in the tree's order
    std::vector<StagedPiece> indices;  // in the same order
    nlohmann::json listed = nlohmann::json::object();
    nlohmann::json indexed = nlohmann::json::object();
    std::uint64_t bytes = 0;
};

// Reads each client file once, for its copy under `files_folder`, its digest and, from 1 MiB
// up, its block index under `blocks_folder`.
[[nodiscard]] Result<StagedFiles> stage_client_files(const std::vector<ClientFile>& tree,
                                                     const std::filesystem::path& files_folder,
                                                     const std::filesystem::path& blocks_folder);

// Renames the pieces into place, their folders flushed before this returns.
[[nodiscard]] Result<void> put_in_place(const std::vector<StagedPiece*>& pieces);

}  // namespace velmor::publisher
