#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/read_only_file.h"
#include "base/result.h"
#include "update/blocks/block_index.h"

namespace velmor::update {

// A block found nowhere in the old copy: it is fetched.
inline constexpr std::uint64_t kBlockMissing = std::numeric_limits<std::uint64_t>::max();

// For each block of `index`, an offset in `old_copy` where the same bytes stand, or
// kBlockMissing. Every full block is looked for at every offset, as rsync does: a rolling sum
// over a window moved one byte at a time, confirmed by the strong sum, the window jumping a
// whole block after each match. The old copy is read in `threads` stretches at once. The last
// block, when short, is always missing. A match is as sure as the index's short sums: the caller
// still checks the whole file's SHA-256. Fails only when the old copy cannot be read.
[[nodiscard]] Result<std::vector<std::uint64_t>> find_blocks(const BlockIndex& index,
                                                             const ReadOnlyFile& old_copy,
                                                             std::size_t threads);

}  // namespace velmor::update
