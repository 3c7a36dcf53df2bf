#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/durable_file.h"
#include "base/result.h"

namespace velmor::publisher {

// What one reading of a file tells: its size, its SHA-256 and, when asked for, its block index.
struct FileDigest {
    std::uint64_t size = 0;
    std::string hash;  // 64 lower-case hexadecimal digits
    std::optional<std::string> block_index;
};

enum class BlockIndexing { None, LargeFiles };

// Whether a file of `size` bytes gets a block index: smaller files are fetched whole, and larger
// ones than the launcher would read get none either.
[[nodiscard]] bool wants_block_index(std::uint64_t size);

// Reads a regular file once (never through a link), feeding every block to the digest, to `copy`
// when given, and to a block index when asked for one and the file is large enough.
[[nodiscard]] Result<FileDigest> read_and_hash(const std::filesystem::path& source,
                                               DurableFile* copy,
                                               BlockIndexing indexing = BlockIndexing::None);

}  // namespace velmor::publisher
