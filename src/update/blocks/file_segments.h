#pragma once

#include <cstdint>
#include <vector>

#include "update/blocks/block_index.h"
#include "update/blocks/block_match.h"

namespace velmor::update {

// One stretch of the new file: copied from the old copy at `source`, or fetched when `source` is
// kBlockMissing.
struct FileSegment {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t source = kBlockMissing;

    [[nodiscard]] bool fetched() const { return source == kBlockMissing; }
    [[nodiscard]] std::uint64_t end() const { return offset + length; }
    friend bool operator==(const FileSegment&, const FileSegment&) = default;
};

// Every block of the new file in order (`sources` says where each stands in the old copy, or
// kBlockMissing): runs of missing blocks make one fetched segment each, runs of blocks that
// follow each other in the old copy one copied segment.
[[nodiscard]] std::vector<FileSegment> segments_of(const BlockIndex& index,
                                                   const std::vector<std::uint64_t>& sources);

// The same file with every copied segment no longer than `gap` that stands between two fetched
// ones fetched instead, the three becoming one: where asking for a range costs more than the
// bytes between two ranges, one request is cheaper than two.
[[nodiscard]] std::vector<FileSegment> coalesced(const std::vector<FileSegment>& segments,
                                                 std::uint64_t gap);

// The same file with every fetched segment longer than `piece` cut into pieces of that length
// (the last shorter), so that a range held in memory stays bounded.
[[nodiscard]] std::vector<FileSegment> in_pieces(const std::vector<FileSegment>& segments,
                                                 std::uint64_t piece);

}  // namespace velmor::update
