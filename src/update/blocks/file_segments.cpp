/*
 * Turns the per-block match list into the list of stretches a rebuild copies or fetches.
 * segments_of groups blocks into runs, coalesced trades short copies for fewer requests, and
 * in_pieces bounds the length of a fetch. Cutting comes last, because coalesced joins neighbouring
 * fetched segments and would undo it.
 */
#include "update/blocks/file_segments.h"

#include <algorithm>

namespace velmor::update {

// With blocks of 4 and sources 8, 12, missing, missing, blocks 0 and 1 become one copy of 8 bytes
// from 8, and blocks 2 and 3 one fetch of 8 bytes at offset 8.
std::vector<FileSegment> segments_of(const BlockIndex& index,
                                     const std::vector<std::uint64_t>& sources) {
    std::vector<FileSegment> segments;
    const std::size_t count = sources.size();
    for (std::size_t i = 0; i < count;) {
        std::size_t end = i + 1;
        if (sources[i] == kBlockMissing) {
            while (end < count && sources[end] == kBlockMissing)
                ++end;
        } else {
            while (end < count && sources[end] != kBlockMissing &&
                   sources[end] == sources[end - 1] + index.block_size)
                ++end;
        }
        // Measured from the last block's own length, since it may be shorter than block_size.
        const std::uint64_t length =
            index.offset_of(end - 1) + index.length_of(end - 1) - index.offset_of(i);
        segments.push_back({index.offset_of(i), length, sources[i]});
        i = end;
    }
    return segments;
}

std::vector<FileSegment> coalesced(const std::vector<FileSegment>& segments, std::uint64_t gap) {
    std::vector<FileSegment> result;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const FileSegment& segment = segments[i];
        // Neighbours are looked up in the input, so a copy at either end of the file is never
        // absorbed.
        const bool between_fetched = !segment.fetched() && i > 0 && i + 1 < segments.size() &&
                                     segments[i - 1].fetched() && segments[i + 1].fetched();
        const bool absorbed = between_fetched && segment.length <= gap;
        if ((segment.fetched() || absorbed) && !result.empty() && result.back().fetched()) {
            result.back().length += segment.length;
        } else {
            result.push_back(segment);
        }
    }
    return result;
}

std::vector<FileSegment> in_pieces(const std::vector<FileSegment>& segments, std::uint64_t piece) {
    std::vector<FileSegment> result;
    for (const FileSegment& segment : segments) {
        if (!segment.fetched()) {
            result.push_back(segment);
            continue;
        }
        // A length of 10 with pieces of 4 gives 4, 4 and 2. The step must be above zero for the
        // loop to end.
        for (std::uint64_t at = 0; at < segment.length; at += piece)
            result.push_back({segment.offset + at, std::min(piece, segment.length - at)});
    }
    return result;
}

}  // namespace velmor::update
