#include "update/blocks/block_match.h"

#include <gtest/gtest.h>

#include <set>

#include "support/release_fixture.h"

namespace velmor::update {
namespace {

constexpr std::uint32_t kBlock = 1024;

BlockIndex index_of(const std::string& content) {
    BlockIndexWriter writer(kBlock);
    writer.add({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    auto index = read_block_index(writer.finish(), content.size(), kBlock);
    EXPECT_TRUE(index.ok()) << index.error();
    return std::move(index).value();
}

// The new file: 40 full blocks of noise and a short one.
const std::string kNew = test::noise(40 * kBlock + 300, 7);

std::string changed_block(std::string content, std::size_t block) {
    for (std::size_t i = 0; i < 16; ++i)
        content[block * kBlock + i * 37] ^= 0x5a;
    return content;
}

// Blocks `first` to the last.
std::set<std::size_t> from(std::size_t first) {
    std::set<std::size_t> blocks;
    for (std::size_t i = first; i <= 40; ++i)
        blocks.insert(i);
    return blocks;
}

struct Case {
    const char* name;
    std::string old_copy;
    std::set<std::size_t> missing;  // the blocks that must be fetched; the short last one always
};

TEST(BlockMatch, FindsEveryBlockTheOldCopyHoldsAtAnyOffset) {
    const std::size_t last = 40;
    const std::vector<Case> cases = {
        {"the same file", kNew, {last}},
        {"bytes inserted at the start", test::noise(777, 3) + kNew, {last}},
        {"bytes inserted in the middle",
         kNew.substr(0, 10 * kBlock + 5) + test::noise(123, 4) + kNew.substr(10 * kBlock + 5),
         {10, last}},
        {"blocks changed", changed_block(changed_block(kNew, 3), 39), {3, 39, last}},
        {"the file cut in half", kNew.substr(0, 20 * kBlock), from(20)},
        {"blocks in another order",
         kNew.substr(30 * kBlock, 10 * kBlock) + kNew.substr(0, 30 * kBlock),
         {last}},
        {"shorter than a block", kNew.substr(0, kBlock - 1), from(0)},
        {"empty", "", from(0)},
        {"unrelated bytes", test::noise(50 * kBlock, 9), from(0)},
    };
    const BlockIndex index = index_of(kNew);
    for (const Case& c : cases) {
        const std::set<std::size_t>& missing = c.missing;
        test::TempDir folder;
        test::write_file(folder.path() / "old", c.old_copy);
        auto old_copy = ReadOnlyFile::open(folder.path() / "old");
        ASSERT_TRUE(old_copy.ok()) << old_copy.error();
        for (const std::size_t threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            auto sources = find_blocks(index, old_copy.value(), threads);
            ASSERT_TRUE(sources.ok()) << sources.error();
            ASSERT_EQ(sources->size(), index.blocks.size());
            for (std::size_t i = 0; i < sources->size(); ++i) {
                const std::uint64_t at = sources.value()[i];
                if (missing.count(i) != 0) {
                    EXPECT_EQ(at, kBlockMissing) << "block " << i;
                    continue;
                }
                ASSERT_NE(at, kBlockMissing) << "block " << i;
                // Wherever it was found, the bytes there are the block's.
                EXPECT_EQ(c.old_copy.substr(at, kBlock), kNew.substr(i * kBlock, kBlock))
                    << "block " << i;
            }
        }
    }
}

TEST(BlockMatch, RepeatedBlocksAreAllFoundFromOneCopy) {
    const std::string block = test::noise(kBlock, 11);
    std::string repeated;
    for (int i = 0; i < 12; ++i)
        repeated += block;
    const BlockIndex index = index_of(repeated);

    test::TempDir folder;
    test::write_file(folder.path() / "old", test::noise(99, 2) + block);
    auto old_copy = ReadOnlyFile::open(folder.path() / "old");
    ASSERT_TRUE(old_copy.ok());
    auto sources = find_blocks(index, old_copy.value(), 2);
    ASSERT_TRUE(sources.ok());
    EXPECT_EQ(sources.value(), std::vector<std::uint64_t>(12, 99));
}

}  // namespace
}  // namespace velmor::update
