#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "base/concurrent_sha256.h"

namespace velmor {
namespace {

// FIPS 180-4's examples, and the same text fed in pieces that do not fall on block boundaries.
TEST(Sha256, GivesTheStandardDigestsWhateverThePieces) {
    struct Case {
        std::string text;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256_hex(c.text), c.digest);
        Sha256 pieces;
        for (std::size_t at = 0; at < c.text.size(); at += 37)
            pieces.update(std::string_view(c.text).substr(at, 37));
        EXPECT_EQ(to_hex(pieces.finish()), c.digest) << c.text.size() << " bytes in pieces";
    }
}

// Digests live side by side: each owns its state.
TEST(Sha256, TwoDigestsAtOnceStayApart) {
    Sha256 first;
    Sha256 second;
    first.update(std::string_view("ab"));
    second.update(std::string_view("xyz"));
    first.update(std::string_view("c"));
    Sha256 moved = std::move(second);
    EXPECT_EQ(to_hex(first.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(to_hex(moved.finish()), sha256_hex("xyz"));
}

// A digest restarted after finish() gives the next input's digest, not one mixed with the last.
TEST(Sha256, RestartsAfterFinish) {
    Sha256 digest;
    digest.update(std::string_view("xyz"));
    (void)digest.finish();
    digest.restart();
    digest.update(std::string_view("abc"));
    EXPECT_EQ(to_hex(digest.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Hashed on its own thread, in buffers of 1 MiB: the same digest however the pieces fall on
// the buffers' edges, and with the producer far ahead of the hashing.
TEST(ConcurrentSha256, GivesTheDigestOfEverythingGiven) {
    std::string data(9 * (1 << 20) + 123, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{65536 + 7}, data.size()}) {
        SCOPED_TRACE(piece);
        ConcurrentSha256 concurrent;
        for (std::size_t at = 0; at < data.size(); at += piece)
            concurrent.update(std::string_view(data).substr(at, piece));
        EXPECT_EQ(to_hex(concurrent.finish()), sha256_hex(data));
    }
    ConcurrentSha256 nothing;
    EXPECT_EQ(to_hex(nothing.finish()), sha256_hex(""));
}

}  // namespace
}  // namespace velmor
