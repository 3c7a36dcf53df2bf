// The publisher's zstd frames: compressed forms and patches of the client files, and patches of
// the launcher builds, decoded here with libzstd on its own.
#include <gtest/gtest.h>
// ZSTD_getFrameHeader, to read what a frame declares, is among libzstd's experimental functions.
#define ZSTD_STATIC_LINKING_ONLY
#include <sys/resource.h>
#include <zstd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <set>

#include "base/minisign.h"
#include "base/sha256.h"
#include "base/update_server.h"
#include "publisher/deploy_plan.h"
#include "publisher/publish_release.h"
#include "publisher/zstd_frames.h"
#include "support/release_fixture.h"
#include "support/windows_program.h"
#include "update/release/release_signature.h"

namespace velmor::publisher {
namespace {

namespace fs = std::filesystem;
using test::path_exists;
using test::read_file;
using test::write_file;

// A program recompiled: the old bytes with a few inserted near the start, so that nearly every
// byte after them moved, and one stretch rewritten.
std::string recompiled(const std::string& old, std::uint32_t variant) {
    // Inserts 37 bytes at offset 100, so everything after them shifts: 300000 bytes become 300037.
    // The old content must hold at least 100 bytes, as substr throws when its start lies past the
    // end.
    std::string program = old.substr(0, 100) + test::noise(37, variant) + old.substr(100);
    // Overwrites 500 bytes from the middle of the lengthened program, from 150018 when it has
    // 300037 bytes, and the size stays the same. The two noises are seeded with variant and
    // variant + 1, so callers that want fresh bytes each time must keep their variants at least
    // two apart.
    program.replace(program.size() / 2, 500, test::noise(500, variant + 1));
    return program;
}

// Text that compresses well, as a tree of sources or scripts does.
std::string text(std::size_t lines, const std::string& tag = "") {
    // Both the line number and the tag go into each line. Two calls with different tags therefore
    // give contents with different hashes, while the repeated wording around them keeps the text
    // compressible.
    std::string content;
    for (std::size_t i = 0; i < lines; ++i)
        content += "sub handler_" + std::to_string(i) + " { return shift->{" + tag + "}; }\n";
    return content;
}

// What a frame declares about itself, read without decoding it. The tests hold these values
// against the content's real size and the launcher's window bound.
struct FrameHeader {
    unsigned long long content_size = 0;
    unsigned long long window = 0;
    bool checksum = false;
    std::size_t frame_bytes = 0;  // of the first frame
};

// ZSTD_getFrameHeader gives 0 once the whole header has been read, and a wanted byte count or an
// error code otherwise. The frame's length is found by walking its blocks, so it can be compared
// with the object's size to show that nothing follows the frame.
FrameHeader header_of(const std::string& frame) {
    ZSTD_frameHeader header{};
    EXPECT_EQ(ZSTD_getFrameHeader(&header, frame.data(), frame.size()), 0u);
    return {header.frameContentSize, header.windowSize, header.checksumFlag != 0,
            ZSTD_findFrameCompressedSize(frame.data(), frame.size())};
}

// The frame decoded with `prefix` (the old file of a patch), as a launcher decodes it.
std::string decoded(const std::string& frame, const std::string& prefix) {
    // Each call has its own context, so neither the prefix nor the window limit of one decoding
    // reaches the next.
    ZSTD_DCtx* context = ZSTD_createDCtx();
    // Accepts windows up to 2^31 bytes, the largest that the PatchWindow table below expects of a
    // patch.
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 31);
    // The prefix is referenced, not copied, and serves the next frame only. It must outlive the
    // decompression call, which holds here because the caller owns the string. An empty prefix
    // means plain decoding, as used for the compressed forms.
    ZSTD_DCtx_refPrefix(context, prefix.data(), prefix.size());
    // The buffer has exactly the size the frame declares, so a frame that declares too little
    // cannot be decoded into it and comes back as an error text.
    std::string content(header_of(frame).content_size, '\0');
    const std::size_t size =
        ZSTD_decompressDCtx(context, content.data(), content.size(), frame.data(), frame.size());
    // Freed before the result is looked at, so the error return below does not leak the context. A
    // failure comes back as readable text, which then differs from the expected content in the
    // caller's comparison and shows the reason there.
    ZSTD_freeDCtx(context);
    if (ZSTD_isError(size)) return std::string("not decoded: ") + ZSTD_getErrorName(size);
    content.resize(size);
    return content;
}

// The launcher's bound on a frame's window: a power of two covering old and new, at least 2^10.
unsigned long long window_bound(std::size_t reference, std::size_t content) {
    // Worked out here by doubling, apart from the publisher's own arithmetic. For 300037 bytes
    // alone the bound is 524288; with an old file of 300000 bytes the sum is 600037 and the bound
    // 1048576. A sum that is itself a power of two, such as 1024, is its own bound.
    unsigned long long bound = 1024;
    while (bound < reference + content)
        bound *= 2;
    return bound;
}

// Every object a manifest names, frames included.
std::set<std::string> named_objects(const nlohmann::json& manifest) {
    // A set, because files with equal bytes name the same object and must count once. The "zstd"
    // and "patches" members are optional, so a record without them adds only the hash of the whole
    // file.
    std::set<std::string> hashes = {manifest.at("bootstrap").at("hash").get<std::string>()};
    for (const auto& [path, record] : manifest.at("files").items()) {
        hashes.insert(record.at("hash").get<std::string>());
        if (record.contains("zstd")) hashes.insert(record.at("zstd").at("hash").get<std::string>());
        for (const auto& patch : record.value("patches", nlohmann::json::array()))
            hashes.insert(patch.at("hash").get<std::string>());
    }
    return hashes;
}

// Each test publishes from `client` into `out`, both inside a temporary folder of its own, then
// reads back what stands on disk. Releases build on each other within a test: files put earlier
// stay in the tree, and history and objects stay in `out`, until the test removes them.
class PublisherFrames : public testing::Test {
protected:
    void put(const std::string& path, const std::string& content) {
        write_file(client / path, content);
    }
    // The signing argument is taken by value and moved on, since it carries the secret key; a
    // caller gives its key away for the one release.
    Result<PublishSummary> publish(const std::string& version,
                                   std::size_t kept_manifests = kDefaultKeptManifests,
                                   std::optional<ReleaseSigning> signing = std::nullopt) {
        return publish_release(
            {client, version, out, std::nullopt, std::move(signing), kept_manifests});
    }
    [[nodiscard]] nlohmann::json manifest() const {
        return nlohmann::json::parse(read_file(out / "client/manifest.json"));
    }
    [[nodiscard]] std::string object(const std::string& hash) const {
        return read_file(out / "client/objects" / hash);
    }
    // Lists every entry of the folder whatever its name, so a temporary or a leftover frame shows
    // up when the result is compared with the names in the manifests.
    [[nodiscard]] std::set<std::string> objects() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(out / "client/objects"))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Must stay declared before `client` and `out`, whose initialisers use its path; members are
    // initialised in the order of declaration.
    test::TempDir work;
    fs::path client = work.path() / "client";
    fs::path out = work.path() / "www";
};

// Publishes two releases over one folder and checks every record of the second: which frames are
// offered, that they decode to the new file, and what their headers declare. The last part
// publishes the second release once more and expects identical bytes.
TEST_F(PublisherFrames, FramesDecodeToTheFileAndDeclareItsSizeAndABoundedWindow) {
    const std::string program = test::noise(300000, 1);
    struct Case {
        std::string path;
        // Empty for a file that first appears in the second release, which leaves nothing to patch
        // from.
        std::optional<std::string> old;  // in the first release
        std::string content;             // in the second
        bool compressed_form;
        bool patch;
    };
    // Noise does not compress, so the program is offered as a patch only, while the handlers text
    // gets both forms. The new script has no earlier version and gets the compressed form alone.
    // The unchanged file needs no patch, since its hash is the one the first release already had.
    const std::vector<Case> cases = {
        {"bin/vxc.bin", program, recompiled(program, 2), false, true},
        {"bin/scripts/handlers.pm", text(3000, "a"), text(3000, "a") + "1;\n", true, true},
        {"bin/scripts/new.pm", std::nullopt, text(2000, "b"), true, false},
        // Nothing in common: a patch is no smaller than the file itself.
        {"bin/data/unrelated.dat", test::noise(20000, 3), test::noise(20000, 4), false, false},
        {"bin/data/same.dat", test::noise(20000, 5), test::noise(20000, 5), false, false},
        // Saves less than a compressed form must: not listed.
        {"bin/data/small.txt", "hello hello hello hello hello", "hello hello hello hello", false,
         false},
    };
    for (const Case& item : cases) {
        if (item.old) put(item.path, *item.old);
    }
    ASSERT_TRUE(publish("1.0").ok());
    for (const Case& item : cases)
        put(item.path, item.content);
    auto published = publish("1.1");
    ASSERT_TRUE(published.ok()) << published.error();
    // The unrelated file got no patch merely because it would not have been smaller. That is an
    // ordinary outcome, and the summary does not list it as unpatched.
    EXPECT_TRUE(published->unpatched.empty());

    const nlohmann::json files = manifest().at("files");
    for (const Case& item : cases) {
        SCOPED_TRACE(item.path);
        const nlohmann::json& record = files.at(item.path);
        EXPECT_EQ(record.at("hash"), sha256_hex(item.content));
        ASSERT_EQ(record.contains("zstd"), item.compressed_form) << record;
        ASSERT_EQ(record.contains("patches"), item.patch) << record;
        // Compared as a whole record, so a file without frames carries its hash and size and not
        // even an empty "patches" list.
        if (!item.compressed_form && !item.patch) {
            EXPECT_EQ(record, (nlohmann::json{{"hash", sha256_hex(item.content)},
                                              {"size", item.content.size()}}));
        }
        // The size a patch has to stay below: the whole file at first, then the compressed form
        // where there is one, because a launcher without the old file could fetch that instead.
        std::uint64_t to_beat = item.content.size();
        if (item.compressed_form) {
            const std::string frame = object(record.at("zstd").at("hash"));
            EXPECT_EQ(sha256_hex(frame), record.at("zstd").at("hash"));
            EXPECT_EQ(frame.size(), record.at("zstd").at("size").get<std::size_t>());
            EXPECT_EQ(decoded(frame, ""), item.content);
            const FrameHeader header = header_of(frame);
            EXPECT_EQ(header.content_size, item.content.size());
            EXPECT_LE(header.window, window_bound(0, item.content.size()));
            EXPECT_TRUE(header.checksum);
            // The first frame takes up the whole object, so neither a second frame nor stray bytes
            // follow it.
            EXPECT_EQ(header.frame_bytes, frame.size());
            // A compressed form must save at least a sixteenth of the file, rounded down: 16000
            // bytes have to shrink to 15000 or fewer.
            EXPECT_LE(frame.size(), item.content.size() - item.content.size() / 16);
            to_beat = frame.size();
        }
        if (item.patch) {
            // Only one release came before this one, so there is exactly one old version to patch
            // from.
            ASSERT_EQ(record.at("patches").size(), 1u);
            const nlohmann::json& patch = record.at("patches").at(0);
            EXPECT_EQ(patch.at("from"), sha256_hex(*item.old));
            const std::string frame = object(patch.at("hash"));
            EXPECT_EQ(sha256_hex(frame), patch.at("hash"));
            EXPECT_EQ(frame.size(), patch.at("size").get<std::size_t>());
            EXPECT_LT(frame.size(), to_beat);
            EXPECT_EQ(decoded(frame, *item.old), item.content);
            // Decoding against the wrong prefix gives either an error text or other bytes, and
            // both differ from the content. This shows that the frame really refers to the old
            // file and does not simply carry the new one.
            EXPECT_NE(decoded(frame, item.content), item.content);  // the old bytes matter
            const FrameHeader header = header_of(frame);
            EXPECT_EQ(header.content_size, item.content.size());
            EXPECT_LE(header.window, window_bound(item.old->size(), item.content.size()));
            EXPECT_TRUE(header.checksum);
            EXPECT_EQ(header.frame_bytes, frame.size());
        }
    }
    // A recompiled program travels as a patch of a few hundred bytes instead of the whole file.
    EXPECT_LT(files.at("bin/vxc.bin").at("patches").at(0).at("size").get<std::size_t>(), 5000u);
    // The compressed forms are those of the two scripts; the patches are those of the program and
    // the handlers script.
    EXPECT_EQ(published->compressed_forms, 2u);
    EXPECT_EQ(published->patches, 2u);

    // Published again, the manifest is the same bytes, from the frames already there.
    const std::string text_before = read_file(out / "client/manifest.json");
    auto again = publish("1.1");
    ASSERT_TRUE(again.ok()) << again.error();
    // The manifest equals the latest history entry, so no entry is added, and every object it
    // names, frames included, is counted as reused.
    EXPECT_FALSE(again->history_entry.has_value());
    EXPECT_EQ(again->objects_written, 0u);
    EXPECT_EQ(again->objects_reused, named_objects(manifest()).size());
    EXPECT_EQ(read_file(out / "client/manifest.json"), text_before);
}

// A patch is an extra, so an old object that cannot be used costs only the patch: the release
// still succeeds, and the summary says in one line which object failed and why.
TEST_F(PublisherFrames, NoPatchFromAnOldObjectThatIsGoneOrHoldsOtherBytes) {
    const std::string old = test::noise(100000, 1);
    struct Case {
        std::string name;
        // Runs between the two releases on the object that holds the old program, before the
        // publisher wants it as the base of a patch.
        std::function<void(const fs::path& object)> spoil;
        std::string named;  // in the summary's line for it
    };
    // The second case keeps the size of 100000 bytes, so comparing sizes would not notice it; only
    // hashing the old object does.
    const std::vector<Case> cases = {
        {"gone", [](auto& object) { fs::remove(object); }, "(gone)"},
        {"other bytes of its size",
         [](auto& object) { write_file(object, test::noise(100000, 9)); },
         "holds other bytes than its name says"},
        {"cut short", [&](auto& object) { write_file(object, old.substr(0, 4096)); },
         "holds other bytes than its name says"},
        {"a folder",
         [](auto& object) {
             fs::remove(object);
             fs::create_directories(object / "inside");
         },
         "not a regular file"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Output and client are both cleared, so each case starts with an empty history and the
        // spoilt object is the only possible base for a patch.
        fs::remove_all(out);
        fs::remove_all(client);
        put("bin/vxc.bin", old);
        ASSERT_TRUE(publish("1.0").ok());
        const fs::path object = out / "client/objects" / sha256_hex(old);
        item.spoil(object);
        put("bin/vxc.bin", recompiled(old, 2));
        auto published = publish("1.1");
        ASSERT_TRUE(published.ok()) << published.error();
        EXPECT_FALSE(manifest().at("files").at("bin/vxc.bin").contains("patches"));
        EXPECT_EQ(published->patches, 0u);
        ASSERT_EQ(published->unpatched.size(), 1u);
        EXPECT_TRUE(published->unpatched[0].starts_with(sha256_hex(old) + " to bin/vxc.bin: "))
            << published->unpatched[0];
        EXPECT_NE(published->unpatched[0].find(item.named), std::string::npos)
            << published->unpatched[0];
    }
}

// The frames' records are part of the manifest text, and the signature covers that text byte for
// byte. Changing any of them must therefore make the signature check fail.
TEST_F(PublisherFrames, MembersAreInsideTheSignedBytes) {
    const std::string old = test::noise(100000, 1);
    put("bin/vxc.bin", old);
    put("bin/readme.txt", text(500));
    ASSERT_TRUE(publish("1.0").ok());
    put("bin/vxc.bin", recompiled(old, 2));

    fs::create_directories(work.path() / "key");
    const fs::path secret = work.path() / "key/key.key";
    // With -W the key is made without a password, so no prompt waits for input. The callback given
    // to the key reader below fails if it is ever asked, which would fail the read.
    const std::string command = "minisign -G -f -W -p '" + (work.path() / "key/key.pub").string() +
                                "' -s '" + secret.string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto key = SigningKey::read(secret, [] { return fail("the test key has no password"); });
    ASSERT_TRUE(key.ok()) << key.error();
    auto public_key = minisign::read_public_key(read_file(work.path() / "key/key.pub"));
    ASSERT_TRUE(public_key.ok()) << public_key.error();
    const std::int64_t now = std::time(nullptr);
    ASSERT_TRUE(
        publish("1.1", kDefaultKeptManifests, ReleaseSigning{std::move(key).value(), 7, now + 3600})
            .ok());

    const std::string text = read_file(out / "client/manifest.json");
    const std::string signature = read_file(out / "client/manifest.json.minisig");
    const update::ReleaseTrust trust{.public_keys = {minisign::to_text(public_key.value())},
                                     .accepted_serial = std::nullopt,
                                     .now = now};
    // The untouched manifest has to pass first; otherwise the refusals below could come from a
    // wrong key or an expired stamp.
    ASSERT_TRUE(update::check_release_signature(text, signature, trust).ok());
    // One byte changed in each member refuses the manifest.
    for (const std::string member : {"\"zstd\"", "\"patches\"", "\"from\""}) {
        SCOPED_TRACE(member);
        const std::size_t at = text.find(member);
        ASSERT_NE(at, std::string::npos);
        std::string changed = text;
        // Flips the lowest bit of a byte shortly after the member's name. For "from" that is the
        // third digit of the hash; for the other two it falls in the indentation of the value, so
        // even white space counts as signed.
        changed[at + member.size() + 5] ^= 0x01;
        EXPECT_FALSE(update::check_release_signature(changed, signature, trust).ok());
    }
}

// Runs five releases for each keep value and, after each one, compares the objects folder with the
// union of what the kept manifests name. Equality catches both a frame left behind and one removed
// too early.
TEST_F(PublisherFrames, KeepCollectsTheFramesOfReleasesThatLeaveTheHistory) {
    for (const std::size_t kept_manifests : {std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE("keep " + std::to_string(kept_manifests));
        fs::remove_all(out);
        fs::remove_all(client);
        std::string program = test::noise(100000, 1);
        std::vector<nlohmann::json> manifests;
        std::set<std::string> frames_ever;
        for (std::uint32_t release = 0; release < 5; ++release) {
            // Each release is recompiled from the one before. The variants 2, 12, 22 and so on,
            // with the following number used for the second noise, never repeat a seed within the
            // loop.
            program = recompiled(program, 10 * release + 2);
            put("bin/vxc.bin", program);
            put("bin/readme.txt", text(400, std::to_string(release)));
            auto published = publish("r" + std::to_string(release), kept_manifests);
            ASSERT_TRUE(published.ok()) << published.error();
            manifests.push_back(manifest());
            const auto& record = manifests.back().at("files").at("bin/vxc.bin");
            // A patch from each release kept before this one.
            EXPECT_EQ(record.value("patches", nlohmann::json::array()).size(),
                      std::min<std::size_t>(release, kept_manifests - 1));

            std::set<std::string> kept;
            // Starts at the oldest manifest still kept: after four releases with keep 2 the index
            // begins at 2. The inner minimum keeps the subtraction from going below zero during
            // the first releases.
            for (std::size_t i = manifests.size() - std::min(manifests.size(), kept_manifests);
                 i < manifests.size(); ++i) {
                kept.merge(named_objects(manifests[i]));
            }
            EXPECT_EQ(objects(), kept) << "after release " << release;
            // Takes every name but that of the whole program, so the packages and the readme's
            // objects are in the set along with the frames.
            for (const std::string& name : named_objects(manifests.back())) {
                if (name != record.at("hash")) frames_ever.insert(name);
            }
        }
        // The frames of the first releases went with them.
        std::size_t gone = 0;
        for (const std::string& name : frames_ever)
            gone += objects().contains(name) ? 0 : 1;
        EXPECT_GT(gone, 0u);
    }
}

// Frames must not change the manifest of a release that has none: the text is compared with one
// built by the test support code, which knows nothing of "zstd" or "patches".
TEST_F(PublisherFrames, WithoutHistoryOrWithFilesThatDoNotCompressTheManifestIsTodays) {
    std::map<std::string, std::string> files = {{"bin/vxc.bin", test::noise(50000, 1)},
                                                {"bin/a.dat", test::noise(3000, 2)},
                                                {"bin/small.txt", "a small text"}};
    for (std::uint32_t release = 0; release < 2; ++release) {
        SCOPED_TRACE(release);
        // The second release changes a file into one that shares nothing with the first.
        if (release == 1) files["bin/a.dat"] = test::noise(3000, 3);
        for (const auto& [path, content] : files)
            put(path, content);
        auto published = publish("1." + std::to_string(release));
        ASSERT_TRUE(published.ok()) << published.error();
        nlohmann::json expected = test::make_manifest("1." + std::to_string(release), files);
        // The package is taken from the output, since the test does not build the archive itself;
        // its hash and size then go into the expected manifest.
        test::add_bootstrap(expected, read_file(out / "client/files/VelmorOT-Client.zip"));
        expected["objects"] = "sha256";
        // Compared as text and not as parsed JSON, so the two-space indentation and the final line
        // end are fixed too.
        EXPECT_EQ(read_file(out / "client/manifest.json"), expected.dump(2) + "\n");
        EXPECT_EQ(published->compressed_forms + published->patches, 0u);
    }
}

// Five builds are published in turn, and the record of the last one is checked for patches from
// the three versions just below it. A sixth build then meets a file that already stands at the
// address of one of its patches.
TEST_F(PublisherFrames, LauncherBuildGetsPatchesFromTheHighestEarlierBuilds) {
    put("bin/vxc.bin", "client");
    write_file(work.path() / "velmor-launcher", "launcher");
    const std::string platform(update_server::kWindowsPlatform);
    const std::vector<std::string> versions = {"3.0.9", "3.1.0", "3.1.1", "3.1.2", "3.1.3"};
    std::map<std::string, std::string> builds;
    const auto publish_build = [&](const std::string& version) {
        builds[version] = test::windows_program(version, 60000);
        // The same input path is overwritten for every version, so the older builds that serve as
        // patch bases can only come from the output folder. `builds` keeps the bytes of each
        // version for the checks.
        write_file(work.path() / "build.exe", builds[version]);
        return publish_release({client, version, out,
                                LauncherRelease{work.path() / "velmor-launcher",
                                                version,
                                                "https://example.org/l",
                                                {{platform, work.path() / "build.exe"}}}});
    };
    for (const std::string& version : versions) {
        auto published = publish_build(version);
        ASSERT_TRUE(published.ok()) << published.error();
    }
    const auto record = nlohmann::json::parse(read_file(out / "client/files/launcher.json"));
    const nlohmann::json& entry = record.at("builds").at(platform);
    // From the three highest versions below 3.1.3, ordered by "from"; 3.0.9 is too old.
    std::set<std::string> expected_from;
    for (const std::string version : {"3.1.0", "3.1.1", "3.1.2"})
        expected_from.insert(sha256_hex(builds[version]));
    std::set<std::string> from;
    std::string previous;
    const std::string& build = builds["3.1.3"];
    for (const auto& patch : entry.at("patches")) {
        const std::string old = patch.at("from");
        // Starting from the empty string, a strict comparison shows both that the list is sorted
        // by "from" and that no old build appears twice.
        EXPECT_LT(previous, old);
        previous = old;
        from.insert(old);
        const fs::path path =
            out / update_server::launcher_build_patch_path(platform, "3.1.3", old);
        EXPECT_EQ(path.filename(), "from-" + old + ".zst");
        const std::string frame = read_file(path);
        EXPECT_EQ(sha256_hex(frame), patch.at("hash"));
        EXPECT_EQ(frame.size(), patch.at("size").get<std::size_t>());
        EXPECT_LT(frame.size(), build.size());
        std::string old_build;
        // Finds the old build by its hash, as the record names no version. Without a match the
        // prefix stays empty and the decoding below would not give the build.
        for (const auto& [version, bytes] : builds) {
            if (sha256_hex(bytes) == old) old_build = bytes;
        }
        EXPECT_EQ(decoded(frame, old_build), build);
        EXPECT_EQ(header_of(frame).content_size, build.size());
    }
    EXPECT_EQ(from, expected_from);

    // The deploy plan sends them with the builds, before any document.
    auto plan = deploy_plan(out, kDefaultKeptManifests);
    ASSERT_TRUE(plan.ok()) << plan.error();
    const auto& sent = plan->at("launcher_builds").at("files");
    for (const std::string& old : from) {
        EXPECT_NE(std::find(sent.begin(), sent.end(), platform + "/3.1.3/from-" + old + ".zst"),
                  sent.end());
    }

    // A patch already at its address that does not give the build refuses the release.
    const std::string next = test::windows_program("3.1.4", 60000);
    // The address of the patch that leads from 3.1.3 to 3.1.4, which the publisher will want to
    // write itself.
    const fs::path taken =
        out / update_server::launcher_build_patch_path(platform, "3.1.4", sha256_hex(build));
    write_file(taken, "not a patch");
    auto refused = publish_build("3.1.4");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("launcher build patch " + taken.string() +
                                   " is already there but does not give this build"),
              std::string::npos)
        << refused.error();
    // The refusal came before the record was replaced, so launchers are still told of 3.1.3.
    EXPECT_EQ(nlohmann::json::parse(read_file(out / "client/files/launcher.json"))
                  .at("builds")
                  .at(platform)
                  .at("version"),
              "3.1.3");
    fs::remove(taken);
    auto published = publish_build("3.1.4");
    ASSERT_TRUE(published.ok()) << published.error();
    // The three bases have moved up by one version: 3.1.1, 3.1.2 and 3.1.3.
    EXPECT_EQ(published->build_patches_written, 3u);
    EXPECT_TRUE(path_exists(taken));
}

TEST_F(PublisherFrames, ThousandsOfFramesHoldNoDescriptorEach) {
    // Fewer descriptors than frames: each frame written aside is closed until it is copied.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    put("bin/vxc.bin", text(100));
    // The tag differs for each file, so the 300 texts give 300 different frames instead of sharing
    // one object.
    for (int i = 0; i < 300; ++i)
        put("bin/scripts/" + std::to_string(i) + ".pm", text(100, std::to_string(i)));
    struct rlimit lower = before;
    // Only the soft limit goes down. The hard limit stays, so the process can raise the soft one
    // again without privileges.
    lower.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
    // The limit is restored on the next line, before anything is asserted, because a failed ASSERT
    // leaves the test at once and would pass the low limit on to the tests after it.
    auto published = publish("1.0");
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_TRUE(published.ok()) << published.error();
    // The 300 scripts and bin/vxc.bin, whose text compresses as well.
    EXPECT_EQ(published->compressed_forms, 301u);
}

// The window log is the smallest from 10 up whose power of two covers both sizes together. 512 +
// 512 just fits 2^10, one byte more needs 2^11, and 2^20 + 1 with 2^20 needs 2^22.
TEST(PatchWindow, CoversTheOldAndTheNewFile) {
    struct Case {
        std::uint64_t reference;
        std::uint64_t content;
        unsigned window_log;
        std::uint64_t bound;
    };
    const Case cases[] = {
        {0, 0, 10, 1024},
        {0, 1000, 10, 1024},
        {512, 512, 10, 1024},
        {512, 513, 11, 2048},
        {1 << 20, 1 << 20, 21, 1 << 21},
        {(1 << 20) + 1, 1 << 20, 22, 1 << 22},
        {std::uint64_t{1} << 30, std::uint64_t{1} << 30, 31, std::uint64_t{1} << 31},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::to_string(item.reference) + " + " + std::to_string(item.content));
        EXPECT_EQ(patch_window_log(item.reference, item.content), item.window_log);
        EXPECT_EQ(frame_window_bound(item.reference, item.content), item.bound);
    }
    // The two sizes together may reach 2^31 exactly; a single byte more and no patch is possible.
    EXPECT_TRUE(can_patch(std::uint64_t{1} << 30, std::uint64_t{1} << 30));
    EXPECT_FALSE(can_patch((std::uint64_t{1} << 30) + 1, std::uint64_t{1} << 30));
}

}  // namespace
}  // namespace velmor::publisher
