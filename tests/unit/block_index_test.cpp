#include "update/blocks/block_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/release_fixture.h"

namespace velmor::update {
namespace {

using namespace std::string_literals;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string little_endian(std::uint64_t value, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

// The header as the format lays it out, written here by hand.
std::string header(std::uint32_t block_size, std::uint64_t file_size) {
    return "VXBLOCKS\x01\x04\x03\x00"s + little_endian(block_size, 4) + little_endian(file_size, 8);
}

// A header and zeroed records of the right count: the reader checks the records' length only.
std::string zeroed_index(std::uint32_t block_size, std::uint64_t file_size) {
    const std::uint64_t count = block_size == 0 ? 0 : block_count(file_size, block_size);
    return header(block_size, file_size) + std::string(count * kBlockRecordSize, '\0');
}

std::string index_of(std::string_view data) {
    BlockIndexWriter writer;
    writer.add(bytes_of(data));
    return writer.finish();
}

TEST(RollingSum, RollingEqualsAFreshSumOfTheMovedWindow) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> data(kDefaultBlockSize + 400);
    for (std::uint8_t& value : data)
        value = static_cast<std::uint8_t>(byte(random));
    // A whole block and the short window a file's last block may leave.
    for (const std::size_t window : {std::size_t{kDefaultBlockSize}, std::size_t{1000}}) {
        const std::span<const std::uint8_t> all(data);
        RollingSum rolling(all.first(window));
        for (std::size_t start = 1; start + window <= data.size(); ++start) {
            rolling.roll(data[start - 1], data[start + window - 1]);
            ASSERT_EQ(rolling.value(), RollingSum(all.subspan(start, window)).value())
                << "window " << window << " at " << start;
        }
    }
}

TEST(BlockIndexWriter, WritesTheDocumentedBytes) {
    // A full block of ones and a short block of one byte, worked out by hand: the full block's
    // byte sum is 4096 (0x1000) and its weighted sum 4096 * 4097 / 2, 0x800 in 16 bits.
    const std::string full(kDefaultBlockSize, '\x01');
    const std::string strong_full = sha256_hex(full).substr(0, 6);
    const std::string strong_short = sha256_hex("\x02").substr(0, 6);
    const std::string index = index_of(full + "\x02");

    ASSERT_EQ(index.size(), kBlockIndexHeaderSize + 2 * kBlockRecordSize);
    EXPECT_EQ(index.substr(0, kBlockIndexHeaderSize), header(kDefaultBlockSize, 4097));
    std::string records_hex;
    for (const char c : index.substr(kBlockIndexHeaderSize)) {
        constexpr const char* kDigits = "0123456789abcdef";
        records_hex += kDigits[static_cast<std::uint8_t>(c) >> 4];
        records_hex += kDigits[static_cast<std::uint8_t>(c) & 0xf];
    }
    EXPECT_EQ(records_hex, "00100008" + strong_full + "02000200" + strong_short);
}

TEST(BlockIndexWriter, SameBytesWhateverThePieceLengths) {
    const std::string data = test::noise(5 * kDefaultBlockSize + 1234, 3);
    const std::string whole = index_of(data);
    for (const std::size_t piece : {1, 7, 4096, 5000}) {
        BlockIndexWriter writer;
        for (std::size_t at = 0; at < data.size(); at += piece)
            writer.add(bytes_of(std::string_view(data).substr(at, piece)));
        EXPECT_EQ(writer.finish(), whole) << "pieces of " << piece;
    }
}

TEST(ReadBlockIndex, AcceptsOnlyTheExactIndexOfTheFileNamed) {
    constexpr std::uint64_t kSize = 3 * kDefaultBlockSize + 100;  // four blocks, the last short
    const std::string good = index_of(test::noise(kSize, 4));
    const auto with_byte = [&](std::size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const std::uint64_t cap_size = kMaxIndexedBlocks * kDefaultBlockSize;
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t file_size;
        std::uint32_t block_size;
        bool accepted;
    };
    const Case cases[] = {
        {"the index itself", good, kSize, kDefaultBlockSize, true},
        {"an empty file's", index_of(""), 0, kDefaultBlockSize, true},
        {"as many blocks as allowed", zeroed_index(kDefaultBlockSize, cap_size), cap_size,
         kDefaultBlockSize, true},
        {"wrong magic", with_byte(0, 'X'), kSize, kDefaultBlockSize, false},
        {"wrong version", with_byte(8, 2), kSize, kDefaultBlockSize, false},
        {"rolling sum of 5 bytes", with_byte(9, 5), kSize, kDefaultBlockSize, false},
        {"strong sum of 4 bytes", with_byte(10, 4), kSize, kDefaultBlockSize, false},
        {"reserved byte set", with_byte(11, 1), kSize, kDefaultBlockSize, false},
        {"header names another block size", with_byte(13, 0x20), kSize, kDefaultBlockSize, false},
        {"another block size asked", good, kSize, 2 * kDefaultBlockSize, false},
        // Same block count and length: only the header's file size tells them apart.
        {"another file size", good, kSize + 1, kDefaultBlockSize, false},
        {"one byte short", good.substr(0, good.size() - 1), kSize, kDefaultBlockSize, false},
        {"one byte long", good + '\0', kSize, kDefaultBlockSize, false},
        {"one block past the cap", zeroed_index(kDefaultBlockSize, cap_size + 1), cap_size + 1,
         kDefaultBlockSize, false},
        {"block size 0", zeroed_index(0, kSize), kSize, 0, false},
        {"block size 3000", zeroed_index(3000, kSize), kSize, 3000, false},
        {"block size 2 MiB", zeroed_index(2 << 20, kSize), kSize, 2 << 20, false},
    };
    for (const Case& c : cases) {
        auto index = read_block_index(c.bytes, c.file_size, c.block_size);
        EXPECT_EQ(index.ok(), c.accepted) << c.name;
        if (index.ok()) {
            EXPECT_EQ(index->blocks.size(), block_count(c.file_size, c.block_size)) << c.name;
        }
    }
}

}  // namespace
}  // namespace velmor::update
