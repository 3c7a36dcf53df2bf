/*
 * Checks decode_frame_file with zstd frames read from disk, both patches that need an old copy and
 * whole frames that need none. A test puts its inputs into a temporary folder, describes them in a
 * ReceivedFrame and decodes into a DurableFile held by the fixture. After a success it compares
 * the reported length, digest and head, and in one test commits the output and reads it back.
 * After a refusal it compares the error text and, where the frame file itself is rejected, the
 * size of the uncommitted temporary file.
 */
#include "update/patches/frame_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/durable_file.h"
#include "base/sha256.h"
#include "support/release_fixture.h"
#include "support/zstd_frames.h"

namespace velmor::update {
namespace {

using test::Checksum;
using test::noise;
using test::read_file;
using test::TempDir;
using test::write_file;

// The order of the members matters: file is built from old, so old has to be initialised first.
struct Release {
    std::string old = noise(300000, 1);
    std::string file = edited(old);

    static std::string edited(std::string text) {
        // Swaps 5000 bytes for as many others, so the offsets behind them stay put; the insertion
        // below then shifts the rest by 30000, and a patch has to find that tail at another offset
        // in the old copy.
        text.replace(100000, 5000, noise(5000, 2));
        text.insert(200000, noise(30000, 3));
        return text;
    }
};

// A frame file and an old copy in a folder, and the temporary file the fetcher would write.
class FrameFileTest : public testing::Test {
protected:
    std::filesystem::path put(const std::string& name, const std::string& bytes) {
        write_file(m_dir.path() / name, bytes);
        return m_dir.path() / name;
    }
    // Decodes into a fresh temporary file of bin/f and keeps the file for the checks.
    Result<net::StreamedBody> decode(const ReceivedFrame& frame, std::uint64_t size) {
        // The one before is closed first: Windows removes no file that is open.
        m_output.reset();
        auto output = DurableFile::create_named(m_dir.path() / "f.vxtmp", m_dir.path() / "f", 0600);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return void and do not compile in a
        // function that returns a Result.
        EXPECT_TRUE(output.ok()) << output.error();
        m_output.emplace(std::move(output).value());
        return decode_frame_file(frame, *m_output, size);
    }
    // Needs a decode before it, since m_output is empty until then. The commit comes before the
    // read because the bytes stand under f.vxtmp, not f, until then.
    std::string committed() {
        EXPECT_TRUE(m_output->commit().ok());
        return read_file(m_dir.path() / "f");
    }
    // Meant for an output not yet committed: file_size throws when f.vxtmp does not exist.
    std::uint64_t written_size() { return std::filesystem::file_size(m_dir.path() / "f.vxtmp"); }

    TempDir m_dir;
    // Declared after m_dir and so destroyed before it: the output is closed by the time the folder
    // goes.
    std::optional<DurableFile> m_output;
};

TEST_F(FrameFileTest, DecodesAPatchAgainstItsOldCopyAndAWholeFrame) {
    const Release release;
    const std::string patch = test::zstd_patch(release.old, release.file);
    const std::string whole = test::zstd_frame(release.file);
    struct Case {
        const char* name;
        std::string frame;
        std::optional<std::string> reference;
        std::string file;
    };
    const Case cases[] = {
        {"patch", patch, release.old, release.file},
        {"whole", whole, std::nullopt, release.file},
        {"empty file", test::zstd_frame(""), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Digest and size are taken from the very bytes written, so the frame file passes its
        // check and the decoding is what gets tested.
        ReceivedFrame frame{put("frame", c.frame), {sha256_hex(c.frame), c.frame.size()}, {}};
        if (c.reference) frame.reference = put("old", *c.reference);
        auto body = decode(frame, c.file.size());
        ASSERT_TRUE(body.ok()) << body.error();
        EXPECT_EQ(body->length, c.file.size());
        EXPECT_EQ(to_hex(body->digest), sha256_hex(c.file));
        // For the empty file substr(0, 4) gives an empty string, so the head must be empty too.
        EXPECT_EQ(body->head, c.file.substr(0, 4));
        // A plain comparison keeps hundreds of thousands of binary bytes out of the log on a
        // failure.
        EXPECT_TRUE(committed() == c.file);
    }
}

// A patch decoded against another old copy than its own gives, when it carries no checksum, a
// file whose SHA-256 is not the manifest's: the caller's comparison refuses it.
TEST_F(FrameFileTest, GivesAnotherDigestForAPatchOfAnotherOldCopy) {
    const Release release;
    const std::string patch = test::zstd_patch(release.old, release.file, Checksum::Off);
    ReceivedFrame frame{put("frame", patch),
                        {sha256_hex(patch), patch.size()},
                        put("old", noise(release.old.size(), 9))};
    auto body = decode(frame, release.file.size());
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(body->length, release.file.size());
    EXPECT_NE(to_hex(body->digest), sha256_hex(release.file));
}

// The frame file is judged by its size and SHA-256 before anything is decoded: the temporary file
// stays empty.
TEST_F(FrameFileTest, RefusesAFrameFileTheManifestDoesNotName) {
    const Release release;
    const std::string patch = test::zstd_patch(release.old, release.file);
    std::string altered = patch;
    // Flipping one bit keeps the size, which leaves the SHA-256 alone to notice it.
    altered[altered.size() / 2] ^= 0x01;
    struct Case {
        const char* name;
        std::string on_disk;
        std::string error;
    };
    // The last two rows are off by one byte each way and expect the size in the error, not the
    // digest.
    const Case cases[] = {
        {"altered byte", altered, "quadro zstd: SHA-256 não confere com o manifest"},
        {"truncated", patch.substr(0, patch.size() - 1),
         "quadro zstd: " + std::to_string(patch.size() - 1) + " bytes em vez de " +
             std::to_string(patch.size())},
        {"longer", patch + "x",
         "quadro zstd: " + std::to_string(patch.size() + 1) + " bytes em vez de " +
             std::to_string(patch.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReceivedFrame frame{
            put("frame", c.on_disk), {sha256_hex(patch), patch.size()}, put("old", release.old)};
        auto body = decode(frame, release.file.size());
        ASSERT_FALSE(body.ok());
        EXPECT_EQ(body.error(), c.error);
        EXPECT_EQ(written_size(), 0u);
    }
}

TEST_F(FrameFileTest, FailsOnAMissingFrameOrOldCopyAndOnTheFramesBounds) {
    const Release release;
    const std::string patch = test::zstd_patch(release.old, release.file);
    const FrameObject listed{sha256_hex(patch), patch.size()};
    const auto frame_path = put("frame", patch);
    const auto old_path = put("old", release.old);

    auto missing_frame = decode({m_dir.path() / "nothing", listed, old_path}, release.file.size());
    ASSERT_FALSE(missing_frame.ok());
    EXPECT_TRUE(missing_frame.error().starts_with("quadro zstd: ")) << missing_frame.error();

    auto missing_old = decode({frame_path, listed, m_dir.path() / "nothing"}, release.file.size());
    ASSERT_FALSE(missing_old.ok());
    EXPECT_TRUE(missing_old.error().starts_with("cópia antiga: ")) << missing_old.error();

    // Frame and old copy are both right here; only the size asked for is one more than the frame
    // declares, and the error names the declared size first.
    auto other_size = decode({frame_path, listed, old_path}, release.file.size() + 1);
    ASSERT_FALSE(other_size.ok());
    EXPECT_EQ(other_size.error(), "quadro zstd: tamanho declarado " +
                                      std::to_string(release.file.size()) + " em vez de " +
                                      std::to_string(release.file.size() + 1));
}

}  // namespace
}  // namespace velmor::update
