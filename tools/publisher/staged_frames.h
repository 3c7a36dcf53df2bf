#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "publisher/client_tree.h"
#include "publisher/object_store.h"
#include "publisher/patch_sources.h"
#include "publisher/staged_files.h"

namespace velmor::publisher {

// A compressed form is listed only when it saves at least this share of the file (1/16) and at
// least this many bytes: less saves a player less than the member costs everyone in the
// manifest, and keeps another copy of the file on the server for little (figures:
// docs/benchmarks.md, "Measurements behind design choices").
inline constexpr std::uint64_t kLeastSavedShare = 16;
inline constexpr std::uint64_t kLeastSavedBytes = 1024;

// How many files' frames are made at once: level 19 takes some 3 to 5 MB a second a thread, and
// most files are smaller than one of libzstd's own jobs (32 MiB), which alone use its worker
// threads. Each thread holds a compression context of up to some 200 MiB.
inline constexpr unsigned kMostFrameThreads = 8;

// Whether a compressed form of `frame_size` bytes is worth listing for a file of `size`.
[[nodiscard]] bool worth_listing(std::uint64_t size, std::uint64_t frame_size);

// The frames of a release: each written aside in the objects' folder (never put in place there:
// it is copied into its object like any other piece), or already an object of an earlier release
// that listed the same frame.
struct StagedFrames {
    std::vector<StagedPiece> frames;  // written now
    std::vector<ListedFrame> reused;  // objects already there, checked
    // path -> {"zstd": {...}, "patches": [...]}, for the files that have any
    nlohmann::json members = nlohmann::json::object();
    std::size_t compressed_forms = 0;
    std::uint64_t compressed_bytes = 0;
    std::size_t patches = 0;
    std::uint64_t patch_bytes = 0;
    std::vector<std::string> unusable_sources;  // old versions no patch starts from, and why
};

// Makes the compressed form of every staged file and its patches from each old version
// `sources` names (read from its object in `store`), keeps those worth listing and checks each
// kept one by decoding it as a launcher would. Files are taken by up to kMostFrameThreads
// threads; what comes out is in the tree's order whatever their timing. An old version whose object
// is missing or holds other bytes gets no patch and is named in unusable_sources; the release goes
// on.
[[nodiscard]] Result<StagedFrames> stage_frames(const std::vector<ClientFile>& tree,
                                                const StagedFiles& staged,
                                                const PatchSources& sources,
                                                const ObjectStore& store);

// Removes the frames written aside, once their objects are written.
void drop_staged_frames(StagedFrames& frames);

}  // namespace velmor::publisher
