#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/sha256.h"

namespace velmor::update {

// A block index describes a client file as a row of fixed-size blocks, so that an update can
// find the blocks it already holds anywhere in an old copy and fetch only the others.
//
// Format, little-endian, exactly this long:
//   "VXBLOCKS"   8 bytes
//   version      1 byte, 1
//   sum lengths  1 byte each: 4 (rolling sum), 3 (strong sum)
//   reserved     1 byte, 0
//   block size   4 bytes, a power of two from 1 KiB to 1 MiB
//   file size    8 bytes
//   then, for each block in order (the last one may be short):
//     rolling sum  4 bytes: rolling_sum() of the block
//     strong sum   3 bytes: the first bytes of the block's SHA-256
inline constexpr std::string_view kBlockIndexMagic = "VXBLOCKS";
inline constexpr std::size_t kBlockIndexHeaderSize = 24;
inline constexpr std::size_t kBlockRecordSize = 7;
// The block size the publisher writes.
inline constexpr std::uint32_t kDefaultBlockSize = 4096;
// Smaller files are fetched whole: their index would save little.
inline constexpr std::uint64_t kBlockIndexThreshold = 1 << 20;
// 4 GiB at the default block size; a larger file gets no index. Caps what a launcher reads
// (about 7 MiB) and keeps in memory for one file.
inline constexpr std::uint64_t kMaxIndexedBlocks = 1 << 20;

using StrongSum = std::array<std::uint8_t, 3>;

struct BlockSums {
    std::uint32_t rolling = 0;
    StrongSum strong{};
};

// The block index of one file, checked.
struct BlockIndex {
    std::uint32_t block_size = 0;
    std::uint64_t file_size = 0;
    std::vector<BlockSums> blocks;

    // Where block `i` starts and how long it is.
    [[nodiscard]] std::uint64_t offset_of(std::size_t i) const {
        return static_cast<std::uint64_t>(i) * block_size;
    }
    [[nodiscard]] std::uint32_t length_of(std::size_t i) const;
};

// The number of blocks a file of `file_size` bytes has, and the exact size of its index.
[[nodiscard]] std::uint64_t block_count(std::uint64_t file_size, std::uint32_t block_size);
[[nodiscard]] std::uint64_t block_index_size(std::uint64_t file_size, std::uint32_t block_size);
[[nodiscard]] bool is_valid_block_size(std::uint64_t block_size);

// rsync's weak checksum: the byte sum in the low 16 bits, the sum of the running sums in the high
// 16 bits. It can be rolled one byte along without reading the block again.
class RollingSum {
public:
    explicit RollingSum(std::span<const std::uint8_t> block);
    [[nodiscard]] std::uint32_t value() const { return (m_b << 16) | (m_a & 0xffff); }
    // The window moves one byte on: `out` leaves it at the front, `in` joins at the back.
    void roll(std::uint8_t out, std::uint8_t in) {
        m_a = (m_a - out + in) & 0xffff;
        m_b = (m_b - m_length * out + m_a) & 0xffff;
    }

private:
    std::uint32_t m_a = 0;
    std::uint32_t m_b = 0;
    std::uint32_t m_length = 0;
};

[[nodiscard]] StrongSum strong_sum(std::span<const std::uint8_t> block);
// The same through `digest`, which must be fresh and is left fresh: for many blocks in a row,
// without setting up a digest for each.
[[nodiscard]] StrongSum strong_sum(std::span<const std::uint8_t> block, Sha256& digest);

// Builds the index of a file handed over in pieces of any length, in order.
class BlockIndexWriter {
public:
    explicit BlockIndexWriter(std::uint32_t block_size = kDefaultBlockSize);
    void add(std::span<const std::uint8_t> data);
    // The index's bytes; the writer must not be used afterwards.
    [[nodiscard]] std::string finish();

private:
    void add_block(std::span<const std::uint8_t> block);

    std::uint32_t m_block_size;
    std::uint64_t m_file_size = 0;
    std::vector<std::uint8_t> m_partial;
    std::string m_records;
    Sha256 m_digest;
};

// Reads an index that must describe a file of `file_size` bytes in blocks of `block_size`
// (what the manifest says): anything else, a block count above kMaxIndexedBlocks or a length
// other than the exact one is refused with a short reason.
[[nodiscard]] Result<BlockIndex> read_block_index(std::string_view bytes, std::uint64_t file_size,
                                                  std::uint32_t block_size);

}  // namespace velmor::update
