#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/durable_file.h"
#include "base/result.h"
#include "net/http_client.h"
#include "net/stream_body.h"
#include "update/blocks/advertised_indices.h"
#include "update/blocks/range_host.h"
#include "update/release/manifest_rules.h"

namespace velmor::update {

// What a block-level update needs beyond the file itself.
struct BlockSource {
    std::string file_url;          // where the new file's ranges are asked for
    std::string index_url;         // where its index is
    const AdvertisedIndex& index;  // the manifest's record of the file's index
    std::uint32_t block_size = 0;
    std::filesystem::path old_copy;  // the file as it stands, reused where it can be
    std::size_t threads = 1;         // how many read and hash the old copy
    // What another way would fetch for the whole file (its compressed form): the rebuild is given
    // up, before any range is asked, when the index and the ranges would take more.
    std::optional<std::uint64_t> most_fetched = std::nullopt;
};

// A file built in its temporary file, its digest and length matching the manifest's.
struct BlockBuiltFile {
    DurableFile output;
    net::StreamedBody body;
    std::uint64_t fetched = 0;  // bytes received: the index, then the ranges
    std::uint64_t reused = 0;   // bytes copied from the old copy
    // The failure of the host's answers that the rebuild went on after, from what was written.
    std::optional<std::string> resumed_after;
};

// The host answered a range with the whole file: its body, not yet read, is the file's to be
// received whole. Nothing of the rebuild is left on the disk.
struct WholeBodyAnswer {
    net::Response response;
};

using BlockOutcome = std::variant<BlockBuiltFile, WholeBodyAnswer>;

// Builds `file` under `temporary` from the blocks of its old copy found anywhere in it and the
// rest fetched with range requests from `host` (several ranges a request while the host answers
// them in one body; otherwise one a request, several requests in flight), and accepts it only
// when its length and SHA-256 are the manifest's. A failure of the host's answers is tried once
// more from the first byte not yet written. Asks `keep_going` between pieces. Any failure is the
// reason the caller falls back to fetching the file whole; the temporary file is then already
// gone.
[[nodiscard]] Result<BlockOutcome> build_from_blocks(RangeHost& host, const BlockSource& source,
                                                     const ManifestFile& file,
                                                     const std::filesystem::path& temporary,
                                                     const std::filesystem::path& destination,
                                                     const std::function<bool()>& keep_going);

}  // namespace velmor::update
