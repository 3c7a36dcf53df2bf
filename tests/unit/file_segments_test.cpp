#include "update/blocks/file_segments.h"

#include <gtest/gtest.h>

#include <chrono>

#include "update/blocks/range_host.h"

namespace velmor::update {
namespace {

constexpr std::uint64_t kFetched = kBlockMissing;

FileSegment copied(std::uint64_t offset, std::uint64_t length, std::uint64_t source) {
    return {offset, length, source};
}
FileSegment fetched(std::uint64_t offset, std::uint64_t length) {
    return {offset, length, kFetched};
}

TEST(FileSegments, RunsOfBlocksBecomeOneSegmentEach) {
    // Blocks 0-1 follow each other in the old copy, 2-3 are missing, 4 stands elsewhere, and
    // the last, short block is missing.
    const BlockIndex index{.block_size = 10, .file_size = 55, .blocks = std::vector<BlockSums>(6)};
    const std::vector<std::uint64_t> sources{100, 110, kFetched, kFetched, 7, kFetched};
    EXPECT_EQ(segments_of(index, sources),
              (std::vector<FileSegment>{copied(0, 20, 100), fetched(20, 20), copied(40, 10, 7),
                                        fetched(50, 5)}));
}

TEST(FileSegments, ShortStretchesBetweenRangesAreFetchedWithThem) {
    const std::vector<FileSegment> file{copied(0, 100, 0),  fetched(100, 10),
                                        copied(110, 30, 5), fetched(140, 10),
                                        copied(150, 31, 9), fetched(181, 4),
                                        copied(185, 5, 3)};
    struct Case {
        std::uint64_t gap;
        std::vector<FileSegment> expected;
    };
    const Case cases[] = {
        {0, file},
        {29, file},
        // The leading and trailing copies stand beside one range only: they stay copies.
        {30,
         {copied(0, 100, 0), fetched(100, 50), copied(150, 31, 9), fetched(181, 4),
          copied(185, 5, 3)}},
        {1000, {copied(0, 100, 0), fetched(100, 85), copied(185, 5, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        EXPECT_EQ(coalesced(file, c.gap), c.expected);
    }
}

TEST(FileSegments, LongRangesAreCutIntoPieces) {
    const std::vector<FileSegment> file{fetched(0, 25), copied(25, 100, 0), fetched(125, 10)};
    EXPECT_EQ(in_pieces(file, 10),
              (std::vector<FileSegment>{fetched(0, 10), fetched(10, 10), fetched(20, 5),
                                        copied(25, 100, 0), fetched(125, 10)}));
}

TEST(RangeHost, JoinsRangesOnlyOnceTheLinksCostsAreKnown) {
    using std::chrono::milliseconds;
    auto no_client = []() -> Result<net::HttpClient> { return fail("none"); };
    auto client = net::build_download_client({});
    ASSERT_TRUE(client.ok()) << client.error();
    RangeHost host(client.value(), no_client);
    EXPECT_EQ(host.coalescing_gap(16), 0u);
    host.observe_round_trip(milliseconds(240));  // with a handshake
    host.observe_round_trip(milliseconds(80));
    EXPECT_EQ(host.coalescing_gap(16), 0u);
    // Too short to say anything of the link, then 12.5 MB/s.
    host.observe_transfer(100'000, milliseconds(1));
    EXPECT_EQ(host.coalescing_gap(16), 0u);
    host.observe_transfer(1'250'000, milliseconds(100));
    // 80 ms of 12.5 MB/s, shared by 16 requests in flight.
    EXPECT_EQ(host.coalescing_gap(16), 62'500u);
    EXPECT_EQ(host.coalescing_gap(1), 1'000'000u);
    // Only its own connection when no other can be made.
    EXPECT_EQ(host.connections(16).size(), 1u);
}

}  // namespace
}  // namespace velmor::update
