// The release publisher, checked against the launcher's own install and update code.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "base/durable_file.h"
#include "base/minisign.h"
#include "base/sha256.h"
#include "base/update_server.h"
#include "install/bootstrap_install.h"
#include "net/launcher_info.h"
#include "publisher/publish_release.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "support/windows_program.h"
#include "update/blocks/advertised_indices.h"
#include "update/blocks/block_index.h"
#include "update/release/release_signature.h"
#include "update/update_client_files.h"

namespace velmor::publisher {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::path_exists;
using test::read_file;
using test::write_file;

// Every file under `folder`, relative path -> SHA-256 of its content (short enough to print).
std::map<std::string, std::string> files_under(const fs::path& folder) {
    // The map is sorted by path and leaves folders out, so two trees compare equal when they hold
    // the same files with the same content. Modes, times and empty folders do not count; tests
    // that care about modes check them on their own.
    std::map<std::string, std::string> files;
    // A folder that was never made gives an empty map, where the iterator below would throw. This
    // lets a test ask for a history or a block index folder that may not exist.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(folder).generic_string()] =
                sha256_hex(read_file(entry.path()));
        }
    }
    return files;
}

// Keeps the parts of a whole delivery in one temporary folder: the client tree, the publisher's
// output, and the game folder the launcher installs into. The server sits between the last two and
// holds copies, so a new release reaches the launcher only after serve_output is called again.
class Publisher : public testing::Test {
protected:
    // The mode is set after writing, so the process's umask has no say in it. Modes matter because
    // the package carries them to the installed game.
    void put(const std::string& path, const std::string& content, mode_t mode = 0644) {
        write_file(client / path, content);
        ::chmod((client / path).c_str(), mode);
    }
    // Five files that each stand for something: a program with the execute bit, incompressible
    // data, a name outside ASCII, a private mode, and an empty file.
    void put_sample_client() {
        put("bin/vxc.bin", "#!/bin/sh\necho started\n", 0755);
        put("bin/data/map.dat", test::noise(300000, 1));
        put("bin/data/ação ü.txt", "utf-8 name");
        put("bin/readme", "read me", 0600);
        put("bin/empty", "");
    }
    Result<PublishSummary> publish(const std::string& version,
                                   std::size_t kept_manifests = kDefaultKeptManifests) {
        return publish_release({client, version, out, std::nullopt, std::nullopt, kept_manifests});
    }
    [[nodiscard]] nlohmann::json manifest() const {
        return nlohmann::json::parse(read_file(out / "client/manifest.json"));
    }
    // Object name -> SHA-256 of its content.
    [[nodiscard]] std::map<std::string, std::string> objects() const {
        return files_under(out / "client/objects");
    }
    // The names come out sorted, which for the publisher's zero-padded numbers is also the order
    // of publishing.
    [[nodiscard]] std::vector<std::string> history() const {
        std::vector<std::string> names;
        for (const auto& [name, digest] : files_under(out / "client/history"))
            names.push_back(name);
        return names;
    }
    // The objects the launcher asked for so far, in order.
    [[nodiscard]] std::vector<std::string> object_requests() const {
        // Keeps only what follows the objects prefix, in the order of arrival and with repeats, so
        // a test can tell both what was fetched and that nothing was fetched twice.
        const std::string prefix = "/client/objects/";
        std::vector<std::string> hashes;
        for (const std::string& path : server.requests()) {
            if (path.starts_with(prefix)) hashes.push_back(path.substr(prefix.size()));
        }
        return hashes;
    }
    // Serves the output folder the way a static web server does.
    void serve_output() {
        // Copies every file into the server under its path in the output. A second call replaces
        // what changed, but a file no longer in the output is still served.
        for (const auto& [path, digest] : files_under(out)) {
            server.put("/" + path, read_file(out / path));
        }
    }

    // Has to come first: the paths below are built from it, and members are initialised in the
    // order of declaration.
    test::TempDir work;
    fs::path client = work.path() / "client";
    fs::path out = work.path() / "www";
    fs::path game = work.path() / "game";
    test::ReleaseServer server;
    test::RecordingProgress progress;
};

// Every object a manifest names, read here on its own: the files', the package's, the indices'.
std::set<std::string> named_objects(const nlohmann::json& manifest) {
    // Files with equal bytes share one name in the set. Compressed forms and patches are not
    // collected here, so comparing the result with the stored objects works only for trees whose
    // files yield neither.
    std::set<std::string> hashes = {manifest.at("bootstrap").at("hash").get<std::string>()};
    for (const auto& [path, record] : manifest.at("files").items())
        hashes.insert(record.at("hash").get<std::string>());
    if (manifest.contains("block_indices")) {
        for (const auto& [path, record] : manifest.at("block_indices").at("files").items())
            hashes.insert(record.at("hash").get<std::string>());
    }
    return hashes;
}

std::set<std::string> names_of(const std::map<std::string, std::string>& files) {
    std::set<std::string> names;
    for (const auto& [name, digest] : files)
        names.insert(name);
    return names;
}

// lstat looks at the entry itself and does not follow a link; 0 stands for an entry that cannot be
// read. An object that was written afresh and renamed into place would show another inode, which
// is how the tests tell reuse from rewriting with the same bytes.
ino_t inode_of(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A key pair the minisign tool makes without a password, in `folder`.
struct ReleaseKey {
    fs::path secret;
    std::vector<std::string> public_keys;  // as a launcher carries them
};

// Makes the folder and the pair, then returns the secret key's path with the public key in its
// text form. -W leaves out the password and -f replaces a pair that is already there. The checks
// are EXPECT because ASSERT can only be used in functions returning void.
ReleaseKey make_release_key(const fs::path& folder) {
    fs::create_directories(folder);
    const ReleaseKey key{folder / "key.key", {}};
    const std::string command = "minisign -G -f -W -p '" + (folder / "key.pub").string() +
                                "' -s '" + key.secret.string() + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    auto public_key = minisign::read_public_key(read_file(folder / "key.pub"));
    EXPECT_TRUE(public_key.ok()) << public_key.error();
    return {key.secret, {minisign::to_text(public_key.value())}};
}

SigningKey read_release_key(const fs::path& secret) {
    // The callback would be asked for a password; since it always fails, reading succeeds only for
    // a key that needs none.
    auto key = SigningKey::read(secret, [] { return fail("the test key has no password"); });
    EXPECT_TRUE(key.ok()) << key.error();
    return std::move(key).value();
}

// Follows one player through two releases: install from the package, an update with nothing to do,
// then an update that fetches just what changed. The server's request list, which is never
// cleared, shows what travelled at each step.
TEST_F(Publisher, ReleaseInstallsFromThePackageAndUpdatesOnlyChangedFiles) {
    put_sample_client();
    auto first = publish("1.0");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->file_count, 5u);
    serve_output();

    fs::create_directories(game);
    auto installed = install::install_bootstrap(progress, server.addresses(), {}, game);
    ASSERT_TRUE(installed.ok()) << installed.error();
    // Compares paths and content only, so the two modes are checked separately below.
    EXPECT_EQ(files_under(game), files_under(client));
    EXPECT_EQ(mode_of(game / "bin/vxc.bin"), 0755u);
    EXPECT_EQ(mode_of(game / "bin/readme"), 0600u);
    auto version = update::update_client_files(progress, server.addresses(), {}, game);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version.value(), "1.0");
    // The manifest names objects, so the launcher fetches every piece from its object.
    const std::string first_package = manifest().at("bootstrap").at("hash");
    // One request in all: the package. The update that followed found every file already right and
    // fetched none.
    EXPECT_EQ(object_requests(), std::vector<std::string>{first_package});

    // The second release changes two files and drops none; only those two travel.
    put("bin/data/map.dat", test::noise(300000, 2));
    put("bin/readme", "read me, again", 0600);
    auto second = publish("1.1");
    ASSERT_TRUE(second.ok()) << second.error();
    serve_output();
    auto updated = update::update_client_files(progress, server.addresses(), {}, game);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_EQ(updated.value(), "1.1");
    // The list goes on from the first release, so the package is still at its head, followed by
    // the two changed files in the order of their paths.
    EXPECT_EQ(object_requests(),
              (std::vector<std::string>{first_package, sha256_hex(test::noise(300000, 2)),
                                        sha256_hex("read me, again")}));
    // Nothing was asked for under the files' own paths; with objects named in the manifest, those
    // addresses are not used.
    EXPECT_EQ(server.file_requests(), std::vector<std::string>{});
    EXPECT_EQ(files_under(game), files_under(client));
}

// Builds the expected manifest from the client tree with the support code and compares the whole
// document, so a member too many fails as surely as one missing. The space inside the version text
// is allowed; only one at either end is refused.
TEST_F(Publisher, ManifestListsEveryFileAndThePackage) {
    put_sample_client();
    ASSERT_TRUE(publish("2.0 beta").ok());
    const auto manifest = nlohmann::json::parse(read_file(out / "client/manifest.json"));
    std::map<std::string, std::string> contents;
    for (const auto& [path, digest] : files_under(client))
        contents[path] = read_file(client / path);
    nlohmann::json expected = test::make_manifest("2.0 beta", contents);
    test::add_bootstrap(expected, read_file(out / "client/files/VelmorOT-Client.zip"));
    expected["objects"] = "sha256";
    EXPECT_EQ(manifest, expected);
    // Besides the objects, every file also stands under client/files at its own path.
    for (const auto& [path, digest] : files_under(client)) {
        EXPECT_EQ(sha256_hex(read_file(out / "client/files" / path)), digest) << path;
    }
    // No scratch or temporary files are left for the web server to hand out, and no file is
    // large enough for a block index, so neither index nor "block_indices" appears: the files,
    // the package, the manifest, its history entry and one object for each of the first two.
    EXPECT_EQ(files_under(out).size(),
              files_under(client).size() + 3 + named_objects(manifest).size());
}

TEST_F(Publisher, LargeFileGetsABlockIndexTheManifestAdvertises) {
    // 1 MiB + 1000 bytes leaves a short last block; the program stays one byte under the threshold.
    const std::string large = test::noise(update::kBlockIndexThreshold + 1000, 4);
    put("bin/vxc.bin", test::noise(update::kBlockIndexThreshold - 1, 5), 0755);
    put("bin/data/large.dat", large);
    ASSERT_TRUE(publish("1.0").ok());

    // Only the large file has an index; the program, one byte under the threshold, has none.
    EXPECT_EQ(files_under(out / "client/blocks").size(), 1u);
    const std::string index = read_file(out / "client/blocks/bin/data/large.dat.vxblocks");
    auto read = update::read_block_index(index, large.size(), update::kDefaultBlockSize);
    ASSERT_TRUE(read.ok()) << read.error();
    // 1048576 bytes are 256 blocks of 4096, and the remaining 1000 bytes make the 257th.
    ASSERT_EQ(read->blocks.size(), 257u);
    // Samples the first two blocks, one in the middle, the last full one and the short one. For
    // block 256 the substr below is cut at the end of the file and gives 1000 bytes, so the sums
    // are taken over the real bytes with no padding.
    for (const std::size_t i : {0, 1, 128, 255, 256}) {
        const std::string_view block = std::string_view(large).substr(i * update::kDefaultBlockSize,
                                                                      update::kDefaultBlockSize);
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
        EXPECT_EQ(read->blocks[i].rolling, update::RollingSum(bytes).value()) << "block " << i;
        EXPECT_EQ(read->blocks[i].strong, update::strong_sum(bytes)) << "block " << i;
    }

    const auto manifest = nlohmann::json::parse(read_file(out / "client/manifest.json"));
    // The advertised size and hash are those of the index file itself, not of the file it
    // describes.
    const nlohmann::json expected = {
        {"block_size", 4096},
        {"files", {{"bin/data/large.dat", {{"size", index.size()}, {"hash", sha256_hex(index)}}}}}};
    EXPECT_EQ(manifest.at("block_indices"), expected);
    // The launcher's own reader takes the member as written.
    auto advertised = update::read_advertised_indices(manifest);
    ASSERT_TRUE(advertised.ok()) << advertised.error();
    // A successful read can still be empty, for a manifest that advertises no index; here the
    // member has to be found.
    ASSERT_TRUE(advertised->has_value());

    const auto first = files_under(out);
    // Wiping the output forces the index to be built again from nothing, and the result has to
    // match byte for byte.
    fs::remove_all(out);
    ASSERT_TRUE(publish("1.0").ok());
    EXPECT_EQ(files_under(out), first);
}

// Immutable objects: every piece of a release also stands at client/objects/<its SHA-256>.

TEST_F(Publisher, EveryPieceIsAlsoAnObjectNamedByItsBytes) {
    put_sample_client();
    const std::string large = test::noise(update::kBlockIndexThreshold + 1, 6);
    put("bin/data/large.dat", large);
    // Equal bytes under a second path must not produce a second object, and must not be counted
    // twice in the summary either.
    put("bin/data/copy of readme", "read me", 0600);  // the same bytes as bin/readme: one object
    auto published = publish("1.0");
    ASSERT_TRUE(published.ok()) << published.error();

    // Spelled with `this` because the local variable hides the method of the same name.
    const nlohmann::json manifest = this->manifest();
    EXPECT_EQ(manifest.at("objects"), "sha256");
    for (const auto& [path, digest] : files_under(client)) {
        EXPECT_EQ(read_file(out / "client/objects" / digest), read_file(client / path)) << path;
    }
    const std::string index_hash =
        manifest.at("block_indices").at("files").at("bin/data/large.dat").at("hash");
    EXPECT_EQ(read_file(out / "client/objects" / index_hash),
              read_file(out / "client/blocks/bin/data/large.dat.vxblocks"));
    EXPECT_EQ(
        read_file(out / "client/objects" / manifest.at("bootstrap").at("hash").get<std::string>()),
        read_file(out / "client/files/VelmorOT-Client.zip"));

    // Exactly the objects the manifest names, each holding the bytes of its name, served as the
    // other files are.
    const auto stored = objects();
    // Equality in both directions: nothing the manifest names is missing, and no other object
    // stands beside them.
    EXPECT_EQ(names_of(stored), named_objects(manifest));
    for (const auto& [name, digest] : stored) {
        // The stored map pairs each name with the hash of the real content, so this check rests on
        // the bytes on disk and not on the manifest.
        EXPECT_EQ(digest, name);
        // Objects get the mode of served files, whatever the source had: the program was 0755 and
        // the readme 0600.
        EXPECT_EQ(mode_of(out / "client/objects" / name), 0644u) << name;
    }
    // Counted per object, not per file: seven files hold six different contents, which with the
    // package and one index makes eight.
    EXPECT_EQ(published->objects_written, stored.size());
    EXPECT_EQ(published->objects_reused, 0u);
}

TEST_F(Publisher, ReleasesHoldingTheSameBytesShareTheirObjects) {
    put_sample_client();
    put("bin/data/large.dat", test::noise(update::kBlockIndexThreshold + 1, 6));
    ASSERT_TRUE(publish("1.0").ok());
    const auto first = objects();
    // Remembered so that the second release can be shown to leave these entries in place, not to
    // replace them with equal bytes.
    std::map<std::string, ino_t> inodes;
    for (const auto& [name, digest] : first)
        inodes[name] = inode_of(out / "client/objects" / name);

    // One small file changes: its object and the package's are new; the other files and the
    // large file's index are the first release's objects, untouched.
    put("bin/readme", "read me, again", 0600);
    auto second = publish("1.1");
    ASSERT_TRUE(second.ok()) << second.error();
    // The changed readme and the package that contains it. The package's bytes depend on every
    // file, so any change in the tree makes a new one.
    EXPECT_EQ(second->objects_written, 2u);
    EXPECT_EQ(second->objects_reused, named_objects(manifest()).size() - 2);
    for (const std::string& name : named_objects(manifest())) {
        // The two new objects were not there before and have no inode to compare.
        if (!first.contains(name)) continue;
        EXPECT_EQ(inode_of(out / "client/objects" / name), inodes[name]) << "rewritten: " << name;
    }
    EXPECT_TRUE(objects().contains(sha256_hex("read me")));  // the first release's, still kept

    // Published again as it is: everything is reused.
    auto again = publish("1.1");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->objects_written, 0u);
    EXPECT_EQ(again->objects_reused, named_objects(manifest()).size());
}

TEST_F(Publisher, AnObjectHoldingOtherBytesRefusesTheReleaseWithNothingInPlace) {
    put_sample_client();
    ASSERT_TRUE(publish("1.0").ok());
    const std::string large = test::noise(update::kBlockIndexThreshold + 1, 6);
    put("bin/data/large.dat", large);
    // The hashes of the release to come, from the same client published elsewhere.
    ASSERT_TRUE(publish_release({client, "1.1", work.path() / "probe", std::nullopt}).ok());
    const auto coming =
        nlohmann::json::parse(read_file(work.path() / "probe/client/manifest.json"));
    const std::string file_hash = sha256_hex(large);
    const std::string index_hash =
        coming.at("block_indices").at("files").at("bin/data/large.dat").at("hash");
    const std::string package_hash = coming.at("bootstrap").at("hash");

    struct Case {
        std::string name;
        std::string hash;
        // Puts something wrong at the address where the coming release wants its object.
        std::function<void(const fs::path& object)> plant;
        std::string expected;  // part of the failure text
    };
    // One case keeps the right size with other bytes, so size alone decides nothing. The last is a
    // link to the correct content and is refused all the same: what counts is a regular file at
    // that address.
    const std::vector<Case> cases = {
        {"a file's object with other bytes of its size", file_hash,
         [&](auto& object) { write_file(object, test::noise(large.size(), 7)); },
         "already holds other bytes than its name says"},
        {"a file's object cut short", file_hash,
         [&](auto& object) { write_file(object, large.substr(0, 4096)); },
         "(4096 bytes; this release's are " + std::to_string(large.size()) + " bytes)"},
        {"an index's object with other bytes", index_hash,
         [](auto& object) { write_file(object, "not an index"); },
         "already holds other bytes than its name says"},
        {"the package's object is a folder", package_hash,
         [](auto& object) { fs::create_directories(object / "inside"); }, "is no regular file"},
        {"a link to the right bytes", file_hash,
         [&](auto& object) { fs::create_symlink(client / "bin/data/large.dat", object); },
         "is no regular file"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const fs::path object = out / "client/objects" / item.hash;
        fs::create_directories(object.parent_path());
        item.plant(object);
        // Taken after planting, so the planted entry belongs to the expected state and must itself
        // be left untouched by the refused publish.
        const auto before = files_under(out);
        auto published = publish("1.1");
        ASSERT_FALSE(published.ok());
        EXPECT_NE(published.error().find("object " + object.string()), std::string::npos)
            << published.error();
        EXPECT_NE(published.error().find(item.expected), std::string::npos) << published.error();
        // The previous release stays whole: its manifest, its files and its history, and no
        // object was written, nor anything left beside.
        EXPECT_EQ(files_under(out), before);
        EXPECT_EQ(manifest().at("version"), "1.0");
        // Clears the way for the next case, whether a file or a folder was planted. For the link
        // it removes the link alone, not the client file it points to.
        fs::remove_all(object);
    }
    // With the planted entries gone the same release goes through, so they were the only thing in
    // its way.
    ASSERT_TRUE(publish("1.1").ok());
}

// The history keeps every manifest served, once, in the order published.
TEST_F(Publisher, HistoryNumbersEachNewManifestAndSkipsOneThatIsTheLatest) {
    put_sample_client();
    // Holds the manifest as it stood after each call, including calls that added no history entry.
    // Its indices therefore run ahead of the entry numbers: entry 2 is manifests[2], because
    // manifests[1] was the repeated 1.0.
    std::vector<std::string> manifests;
    const auto publish_and_keep = [&](const std::string& version) {
        auto published = publish(version);
        manifests.push_back(read_file(out / "client/manifest.json"));
        return published;
    };
    auto first = publish_and_keep("1.0");
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first->history_entry.has_value());
    EXPECT_EQ(first->history_entry->string(), (out / "client/history/00000001.json").string());
    auto again = publish_and_keep("1.0");
    ASSERT_TRUE(again.ok()) << again.error();
    // Publishing the latest manifest again adds nothing, so repeating a release does not push
    // older ones out of the history.
    EXPECT_FALSE(again->history_entry.has_value());
    ASSERT_TRUE(publish_and_keep("1.1").ok());
    // An earlier release served again is a new entry: the history is what was served, in order.
    ASSERT_TRUE(publish_and_keep("1.0").ok());
    EXPECT_EQ(history(),
              (std::vector<std::string>{"00000001.json", "00000002.json", "00000003.json"}));
    EXPECT_EQ(read_file(out / "client/history/00000001.json"), manifests[0]);
    EXPECT_EQ(read_file(out / "client/history/00000002.json"), manifests[2]);
    EXPECT_EQ(read_file(out / "client/history/00000003.json"), manifests[3]);

    // Numbering goes on from the highest entry; files of other names are no entries.
    fs::rename(out / "client/history/00000003.json", out / "client/history/00000041.json");
    // Neither name counts as an entry: the first has eight digits but another extension, the
    // second the right extension but only three digits. Were the first one counted, the next
    // number would not be 42.
    write_file(out / "client/history/99999999.txt", "notes");
    write_file(out / "client/history/123.json", "{}");
    ASSERT_TRUE(publish_and_keep("1.2").ok());
    EXPECT_EQ(read_file(out / "client/history/00000042.json"), manifests.back());
    EXPECT_EQ(read_file(out / "client/history/123.json"), "{}");

    // An entry whose objects cannot be told refuses the release before anything is in place.
    write_file(out / "client/history/00000041.json", "{\"files\": {}}");
    put("bin/readme", "changed", 0600);
    // Taken with the damaged entry and the changed readme already in place, so any file the
    // refused publish adds or alters shows up as a difference.
    const auto before = files_under(out);
    auto refused = publish("1.3");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(
        refused.error().find("history entry " + (out / "client/history/00000041.json").string() +
                             ": the bootstrap package has no SHA-256"),
        std::string::npos)
        << refused.error();
    EXPECT_EQ(files_under(out), before);
}

// --keep: what goes is only what no kept manifest names.
TEST_F(Publisher, CollectionRemovesOnlyObjectsNoKeptManifestNames) {
    // The number of manifests, the current one included, whose objects survive.
    struct Case {
        std::size_t kept_manifests;
    };
    // Six releases are published for each value, so every value, even 5, is exceeded at least once
    // and something has to go.
    for (const Case item : {Case{2}, Case{3}, Case{5}}) {
        SCOPED_TRACE("keep " + std::to_string(item.kept_manifests));
        fs::remove_all(out);
        fs::remove_all(client);
        put("bin/vxc.bin", "#!/bin/sh\n", 0755);
        std::vector<nlohmann::json> manifests;
        // The data file changes in every release, and the fifth brings back the first one's.
        for (const std::uint32_t variant : {1u, 2u, 3u, 4u, 1u, 6u}) {
            // The fifth release brings back the first one's bytes. With keep 2 or 3 that object
            // has been removed by then and must be written again; with keep 5 it is still there
            // and must not be lost when the first manifest leaves the history.
            put("bin/data/world.dat", test::noise(5000, variant));
            const auto before = names_of(objects());
            auto published = publish("r" + std::to_string(manifests.size()), item.kept_manifests);
            ASSERT_TRUE(published.ok()) << published.error();
            manifests.push_back(manifest());

            std::set<std::string> kept;
            // Index of the oldest kept manifest; while there are fewer manifests than the limit,
            // it is 0 and all of them count.
            const std::size_t from =
                manifests.size() - std::min(manifests.size(), item.kept_manifests);
            for (std::size_t i = from; i < manifests.size(); ++i)
                kept.merge(named_objects(manifests[i]));
            const auto after = names_of(objects());
            EXPECT_EQ(after, kept) << "after release " << manifests.size();
            std::size_t removed = 0;
            // Counts what was there before the publish and is gone after it, to be compared with
            // the number the publisher reports.
            for (const std::string& name : before)
                removed += after.contains(name) ? 0 : 1;
            EXPECT_EQ(published->collected.removed, removed);
            EXPECT_TRUE(published->collected.left_alone.empty());
        }
    }
}

// Fills the objects folder with three kinds of strays: temporaries of the publisher's own form, an
// unnamed object, and things of unknown origin. The first two are to be removed, the last to stay
// and be reported.
TEST_F(Publisher, CollectionRemovesAStoppedPublishersTemporariesAndLeavesTheUnknown) {
    put_sample_client();
    ASSERT_TRUE(publish("1.0").ok());
    const fs::path objects_folder = out / "client/objects";
    const std::string hash = sha256_hex("some object");
    // The name the durable file itself gives an object while it is written, as a publisher
    // stopped before the rename leaves it, and another of that form.
    std::string stopped;
    {
        fs::create_directories(objects_folder);
        // Asks the durable file class for a temporary so that the name follows its real pattern
        // and is not copied into the test. The name alone is kept; a file of that name is written
        // again further down.
        auto temporary = DurableFile::create_beside(objects_folder / hash, 0644);
        ASSERT_TRUE(temporary.ok()) << temporary.error();
        stopped = temporary->path().filename().string();
    }
    const std::vector<std::string> leftovers = {stopped, "." + hash + ".zzzzzz"};
    std::string upper_case = hash;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    std::transform(upper_case.begin(), upper_case.end(), upper_case.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::vector<std::string> unknown = {
        "README",
        "." + hash + ".tmp",      // not a name the durable file gives
        "." + hash + ".Ab12Cd7",  // one character too many
        upper_case,               // objects are named in lower case
        hash + ".json",
    };
    for (const std::string& name : leftovers)
        write_file(objects_folder / name, "half written");
    for (const std::string& name : unknown)
        write_file(objects_folder / name, "someone's");
    // A proper object name, but in no kept manifest, which makes it the one ordinary object to
    // collect.
    write_file(objects_folder / hash, "an object no manifest names");
    // Hash-like names do not make a folder or a link an object; both must be left. The link points
    // to the object just written, which is collected, so it ends up pointing at nothing and still
    // has to be there.
    fs::create_directories(objects_folder / sha256_hex("a folder") / "inside");
    fs::create_symlink(objects_folder / hash, objects_folder / sha256_hex("a link"));

    auto published = publish("1.0");
    ASSERT_TRUE(published.ok()) << published.error();
    EXPECT_EQ(published->collected.removed, 1u);
    // Temporaries are counted apart from objects, so the two numbers are 1 and 2 here.
    EXPECT_EQ(published->collected.leftovers_removed, leftovers.size());
    EXPECT_TRUE(published->collected.problems.empty());
    std::vector<std::string> left_alone = unknown;
    left_alone.push_back(sha256_hex("a folder"));
    left_alone.push_back(sha256_hex("a link"));
    // The publisher reports the names in sorted order, so the expected list is sorted before they
    // are compared.
    std::sort(left_alone.begin(), left_alone.end());
    EXPECT_EQ(published->collected.left_alone, left_alone);
    for (const std::string& name : left_alone)
        EXPECT_TRUE(path_exists(objects_folder / name)) << name;
    for (const std::string& name : leftovers)
        EXPECT_FALSE(path_exists(objects_folder / name)) << name;
    EXPECT_FALSE(path_exists(objects_folder / hash));
    // The folder's content survives as well, not only the folder.
    EXPECT_TRUE(fs::is_directory(objects_folder / sha256_hex("a folder") / "inside"));
}

// Fewer than two is refused before anything is created. With the limit at two, the objects of the
// release just replaced are still there for launchers that are reading its manifest.
TEST_F(Publisher, KeepsTheObjectsOfTwoManifestsAtLeast) {
    put_sample_client();
    for (const std::size_t kept : {0u, 1u}) {
        auto published = publish("1.0", kept);
        ASSERT_FALSE(published.ok());
        EXPECT_NE(published.error().find("the objects of at least 2 manifests are kept"),
                  std::string::npos)
            << published.error();
        EXPECT_FALSE(path_exists(out));
    }
}

TEST_F(Publisher, SameInputGivesTheSameBytesWhateverTheClockZoneOrOwner) {
    put_sample_client();
    ASSERT_TRUE(publish("1.0").ok());
    // Covers the whole output: files, package, manifest, history and objects. A time stamp or a
    // directory order that slipped into any of them would change a hash.
    const auto first = files_under(out);

    // Same content, written again later, listed in another order by the file system.
    fs::remove_all(client);
    // The files are written in the reverse order with the same content and modes, so a difference
    // in the output could only come from time, zone or listing order.
    put("bin/empty", "");
    put("bin/readme", "read me", 0600);
    put("bin/data/ação ü.txt", "utf-8 name");
    put("bin/data/map.dat", test::noise(300000, 1));
    put("bin/vxc.bin", "#!/bin/sh\necho started\n", 0755);
    // Thirty hours back puts the time stamp on another day as well as another hour.
    fs::last_write_time(client / "bin/vxc.bin",
                        fs::file_time_type::clock::now() - std::chrono::hours(30));
    ::setenv("TZ", "America/Sao_Paulo", 1);
    // The output is cleared so that nothing can be reused and every byte is made anew.
    fs::remove_all(out);
    ASSERT_TRUE(publish("1.0").ok());
    ::unsetenv("TZ");
    EXPECT_EQ(files_under(out), first);
}

// Each case takes a valid tree, adds one thing that is wrong, and expects the failure text to name
// it. No output folder may exist afterwards, so the checks have to run before the first write.
TEST_F(Publisher, RefusesWhatTheLauncherWouldRefuseAndWritesNothing) {
    struct Case {
        std::string name;
        // Receives the client folder after the valid program has been put in it; the cases about
        // version text leave the tree as it is.
        std::function<void(const fs::path& client)> make;
        std::string version;
        std::string expected;  // part of the failure text
    };
    // The two long names sit just past the limit of 255 bytes, each for its own reason: 255 + 6
    // for ".vxtmp" gives 261, and 247 + 9 for ".vxblocks" gives 256. The second file holds 2 MiB
    // because only files above the index threshold get an index name.
    const std::vector<Case> cases = {
        {"file outside bin", [](auto& c) { write_file(c / "readme.txt", "x"); }, "1",
         "readme.txt: breaks the path rule"},
        {"colon", [](auto& c) { write_file(c / "bin/a:b", "x"); }, "1",
         "bin/a:b: breaks the path rule"},
        {"backslash", [](auto& c) { write_file(c / "bin/a\\b", "x"); }, "1",
         "bin/a\\b: breaks the path rule"},
        {"hash sign", [](auto& c) { write_file(c / "bin/a#1.dat", "x"); }, "1",
         "bin/a#1.dat: holds \"#\""},
        {"percent", [](auto& c) { write_file(c / "bin/%2e", "x"); }, "1", "bin/%2e: holds \"%\""},
        {"trailing space", [](auto& c) { write_file(c / "bin/a ", "x"); }, "1",
         "bin/a : ends with a space"},
        {"temporary name", [](auto& c) { write_file(c / "bin/a.vxtmp", "x"); }, "1",
         "bin/a.vxtmp: ends with \".vxtmp\""},
        {"publisher's temporary name",
         [](auto& c) { write_file(c / "bin/.velmor-publish-a1B2c3", "x"); }, "1",
         "bin/.velmor-publish-a1B2c3: a name starting with \".velmor-publish-\""},
        {"folder of a publisher's temporary name",
         [](auto& c) { write_file(c / "bin/.velmor-publish-check-a1B2c3/a", "x"); }, "1",
         "bin/.velmor-publish-check-a1B2c3/a: a name starting with \".velmor-publish-\""},
        {"name too long for the launcher's temporary",
         [](auto& c) { write_file(c / "bin/data" / std::string(255, 'a'), "x"); }, "1",
         ": a name of 255 bytes, which the launcher downloads under a temporary name of 261 "
         "bytes"},
        {"name too long for its block index",
         [](auto& c) { write_file(c / "bin" / std::string(247, 'a'), std::string(2 << 20, 'x')); },
         "1", ": a name of 247 bytes, whose block index would be named with 256 bytes"},
        {"not utf-8", [](auto& c) { write_file(c / "bin/\xff.dat", "x"); }, "1",
         "the name is not UTF-8"},
        {"symbolic link", [](auto& c) { fs::create_symlink("/etc/passwd", c / "bin/passwd"); }, "1",
         "bin/passwd: a symbolic link"},
        {"link to a folder", [](auto& c) { fs::create_directory_symlink("/etc", c / "bin/etc"); },
         "1", "bin/etc: a symbolic link"},
        {"fifo", [](auto& c) { ::mkfifo((c / "bin/pipe").c_str(), 0644); }, "1",
         "bin/pipe: neither a file nor a folder"},
        {"empty version", [](auto&) {}, "", "version text is empty"},
        {"version with a line end", [](auto&) {}, "1.0\n", "control character"},
        {"version with a space", [](auto&) {}, " 1.0", "begins or ends with white space"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        fs::remove_all(client);
        // The required program is present in every case, so its absence can never be the cause of
        // the refusal.
        put("bin/vxc.bin", "client", 0755);
        item.make(client);
        auto published = publish(item.version);
        ASSERT_FALSE(published.ok());
        EXPECT_NE(published.error().find(item.expected), std::string::npos) << published.error();
        EXPECT_FALSE(path_exists(out));
    }
}

TEST_F(Publisher, PublishesTheLongestNamesTheLauncherCanWriteAndNoTemporaryStays) {
    put_sample_client();
    // 253 bytes whose temporary, "vxtmp" for "dat", has 255; and 246 bytes, ".vxtmp" added for
    // the temporary (252 bytes), ".vxblocks" for the block index (255 bytes).
    const std::string with_extension = std::string(249, 'e') + ".dat";
    // One byte shorter than the name refused above: with ".vxblocks" it comes to exactly 255
    // bytes.
    const std::string large = std::string(246, 'l');
    put("bin/" + with_extension, "small", 0644);
    // At 2 MiB the file is large enough to get a block index, which is what puts the longest name
    // to use.
    put("bin/" + large, std::string(2 << 20, 'x'), 0644);
    auto published = publish("1.0");
    ASSERT_TRUE(published.ok()) << published.error();
    EXPECT_TRUE(path_exists(out / "client/files/bin" / with_extension));
    EXPECT_TRUE(path_exists(out / "client/blocks/bin" / (large + ".vxblocks")));
    // Walks the whole output, folders included, for entries under the publisher's temporary
    // prefix.
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".velmor-publish-"))
            << entry.path();
    }
}

// These rules hold for every release, with or without a Windows launcher build in it. The test
// tree has to lie on a file system that tells upper from lower case, as several cases need both
// spellings side by side.
TEST_F(Publisher, RefusesNamesWindowsCannotHoldForEveryRelease) {
    struct Case {
        std::vector<std::string> files;     // beside bin/vxc.bin
        std::vector<std::string> expected;  // parts of the failure text
    };
    // Covers device names with an extension, as a folder and with a superscript digit, then
    // forbidden characters and endings, then names that differ only in case. A file can also clash
    // with a folder, as bin/a does with bin/A/b. The last case holds two problems, and both must
    // be in the text.
    const std::vector<Case> cases = {
        {{"bin/CON.txt"}, {"bin/CON.txt: a device name on Windows"}},
        {{"bin/data/nul/map.dat"}, {"bin/data/nul/map.dat: a device name on Windows"}},
        {{"bin/lpt\u00B9"}, {"bin/lpt\u00B9: a device name on Windows"}},
        {{"bin/a<b"}, {"bin/a<b: holds a character Windows refuses"}},
        {{"bin/a*"}, {"bin/a*: holds a character Windows refuses"}},
        {{"bin/notes."}, {"bin/notes.: a name ends with a dot or a space"}},
        {{"bin/dir /a"}, {"bin/dir /a: a name ends with a dot or a space"}},
        {{"bin/A.dat", "bin/a.dat"},
         {"bin/A.dat and bin/a.dat: Windows ignores case and would take them for one name"}},
        {{"bin/a", "bin/A/b"}, {"bin/A/b and bin/a: Windows ignores case"}},
        {{"bin/Data/a", "bin/data/a"}, {"bin/Data/a and bin/data/a: Windows ignores case"}},
        {{"bin/ÿ", "bin/Ÿ"}, {"bin/ÿ and bin/Ÿ: Windows ignores case"}},
        // Every problem is told, each on its line.
        {{"bin/AUX", "bin/Readme", "bin/README"},
         {"bin/AUX: a device name on Windows",
          "\nbin/README and bin/Readme: Windows ignores case"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.files.front());
        fs::remove_all(client);
        put("bin/vxc.bin", "client", 0755);
        for (const std::string& path : item.files)
            put(path, "x");
        auto published = publish("1");
        ASSERT_FALSE(published.ok());
        // Every part has to be found, so a publisher that stopped at its first problem would fail
        // the last case.
        for (const std::string& part : item.expected)
            EXPECT_NE(published.error().find(part), std::string::npos) << published.error();
        EXPECT_FALSE(path_exists(out));
    }

    // Folders equal but for case are one folder on Windows too: their files may share it.
    fs::remove_all(client);
    put("bin/vxc.bin", "client", 0755);
    // Two folders that differ in case hold files with different names, so on Windows they merge
    // without one file replacing another.
    put("bin/Data/a", "a");
    put("bin/data/b", "b");
    auto published = publish("1");
    ASSERT_TRUE(published.ok()) << published.error();
}

// The name has to match exactly, case included, and has to belong to a file. The first half tries
// near misses, the second a folder called bin/vxc.bin with something in it.
TEST_F(Publisher, RefusesATreeWithoutTheClientProgram) {
    put("bin/vxc", "not the name");
    put("bin/VXC.BIN", "wrong case");
    auto published = publish("1.0");
    ASSERT_FALSE(published.ok());
    EXPECT_NE(published.error().find("no file bin/vxc.bin"), std::string::npos)
        << published.error();
    EXPECT_FALSE(path_exists(out));

    fs::create_directories(client / "bin/vxc.bin");  // a folder of that name is no program
    write_file(client / "bin/vxc.bin/inner", "x");
    EXPECT_FALSE(publish("1.0").ok());
    EXPECT_FALSE(path_exists(out));
}

TEST_F(Publisher, RefusesAnOutputFolderInsideTheClientTree) {
    put_sample_client();
    // An output inside the tree would be taken for client files by the next release, so the place
    // is refused whatever the folder's state; here it does not exist yet.
    auto published = publish_release({client, "1.0", client / "bin/www", std::nullopt});
    ASSERT_FALSE(published.ok());
    EXPECT_NE(published.error().find("lies inside the client tree"), std::string::npos);
    EXPECT_FALSE(path_exists(client / "bin/www"));
}

TEST_F(Publisher, FailedPublishKeepsThePreviousManifest) {
    put_sample_client();
    ASSERT_TRUE(publish("1.0").ok());
    // The text of the first release's manifest, which must still be served after the failure
    // below.
    const std::string previous = read_file(out / "client/manifest.json");

    // A new file, so its address under client/files is free until the test blocks it. A file
    // cannot be renamed over a folder, and this one is not empty either.
    put("bin/zz.dat", "new file");
    // A folder where the new file must go makes its rename fail half way through the release.
    fs::create_directories(out / "client/files/bin/zz.dat/in-the-way");
    auto published = publish("1.1");
    ASSERT_FALSE(published.ok());
    EXPECT_NE(published.error().find("zz.dat"), std::string::npos) << published.error();
    // Some files of the new release may already be in place, but launchers go by the manifest, and
    // that still describes the previous release.
    EXPECT_EQ(read_file(out / "client/manifest.json"), previous);
}

TEST_F(Publisher, LauncherRecordIsWhatTheLauncherReads) {
    put_sample_client();
    write_file(work.path() / "velmor-launcher", test::noise(5000, 3));
    // No builds are given, so the launcher release has just its file, version and address.
    auto published = publish_release(
        {client, "1.0", out,
         LauncherRelease{work.path() / "velmor-launcher", "3.0.1", "https://example.org/l"}});
    ASSERT_TRUE(published.ok()) << published.error();
    const auto record = nlohmann::json::parse(read_file(out / "client/files/launcher.json"));
    // Compared as a whole, so the record has exactly four members and no empty "builds".
    EXPECT_EQ(record, (nlohmann::json{{"version", "3.0.1"},
                                      {"size", 5000},
                                      {"hash", sha256_hex(test::noise(5000, 3))},
                                      {"url", "https://example.org/l"}}));

    serve_output();
    auto info = net::fetch_launcher_info(server.addresses(), {});
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(info->ok);
    EXPECT_EQ(info->version, "3.0.1");
    EXPECT_EQ(info->size, 5000u);
    // The launcher's own reader gives only the first 12 digits of the hash.
    EXPECT_EQ(info->hash, sha256_hex(test::noise(5000, 3)).substr(0, 12));
    // Not signing, and no build announced: no signature beside the record, no builds folder.
    EXPECT_FALSE(path_exists(out / "client/files/launcher.json.minisig"));
    EXPECT_FALSE(path_exists(out / "client/launcher"));
}

// Publishes a launcher build together with a signed release, then checks the record, the build's
// address and mode, and the signature with the launcher's own check.
TEST_F(Publisher, LauncherBuildIsAnnouncedInARecordSignedLikeTheManifest) {
    put_sample_client();
    const std::string build = test::windows_program("3.1.0", 7000);
    write_file(work.path() / "velmor-launcher", test::noise(5000, 3));
    write_file(work.path() / "build.exe", build);
    // A pair made for this test alone: the secret half signs, the public half goes into the trust
    // the check is given.
    const ReleaseKey key = make_release_key(work.path() / "key");
    const std::int64_t now = std::time(nullptr);
    auto published = publish_release(
        {client, "1.0", out,
         LauncherRelease{
             work.path() / "velmor-launcher",
             "3.1.0",
             "https://example.org/l",
             {{std::string(update_server::kWindowsPlatform), work.path() / "build.exe"}}},
         ReleaseSigning{read_release_key(key.secret), 1234, now + 3600}});
    ASSERT_TRUE(published.ok()) << published.error();
    EXPECT_EQ(published->builds_written, std::vector<std::string>{"windows-x86_64"});

    const std::string record_text = read_file(out / "client/files/launcher.json");
    EXPECT_EQ(
        nlohmann::json::parse(record_text),
        (nlohmann::json{
            {"version", "3.1.0"},
            {"size", 5000},
            {"hash", sha256_hex(test::noise(5000, 3))},
            {"url", "https://example.org/l"},
            {"builds",
             {{"windows-x86_64",
               {{"version", "3.1.0"}, {"size", build.size()}, {"sha256", sha256_hex(build)}}}}}}));
    // The path comes from the shared address function and is then compared with the literal one,
    // so a change in that function cannot move the builds unnoticed.
    const fs::path build_path =
        out / update_server::launcher_build_path(update_server::kWindowsPlatform, "3.1.0");
    EXPECT_EQ(build_path, out / "client/launcher/windows-x86_64/3.1.0/velmor-launcher.exe");
    EXPECT_EQ(read_file(build_path), build);
    EXPECT_EQ(mode_of(build_path), 0644u);

    // The record's signature is checked as the manifest's, and carries the same serial and expiry
    // with the launcher's version.
    const std::string signature =
        read_file(out / "client/files" / update_server::kLauncherRecordSignature);
    // No serial has been accepted before, so the check rests on the key and the expiry alone. The
    // same trust serves for both the record and the manifest.
    const update::ReleaseTrust trust{
        .public_keys = key.public_keys, .accepted_serial = std::nullopt, .now = now};
    auto checked = update::check_release_signature(record_text, signature, trust);
    ASSERT_TRUE(checked.ok()) << checked.error();
    // The record's stamp carries the launcher's version, while the manifest signed in the same
    // release is for version 1.0. Only serial and expiry are shared.
    EXPECT_EQ(checked->version, "3.1.0");
    EXPECT_EQ(checked->serial, 1234u);
    EXPECT_EQ(checked->expires, now + 3600);
    auto manifest_checked =
        update::check_release_signature(read_file(out / "client/manifest.json"),
                                        read_file(out / "client/manifest.json.minisig"), trust);
    ASSERT_TRUE(manifest_checked.ok()) << manifest_checked.error();
    EXPECT_EQ(manifest_checked->serial, checked->serial);
    EXPECT_EQ(manifest_checked->expires, checked->expires);
    // Changes one bit in the first byte, inside the version and in the last byte, to show that the
    // signature covers the record from end to end.
    for (const std::size_t at :
         {std::size_t{0}, record_text.find("3.1.0"), record_text.size() - 1}) {
        std::string changed = record_text;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_FALSE(update::check_release_signature(changed, signature, trust).ok()) << at;
    }

    // The page and the self-test read the record's four members as before.
    serve_output();
    auto info = net::fetch_launcher_info(server.addresses(), {});
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(info->ok);
    EXPECT_EQ(info->version, "3.1.0");
}

TEST_F(Publisher, ALauncherBuildVersionIsPublishedOncePerPlatform) {
    put_sample_client();
    write_file(work.path() / "velmor-launcher", "launcher");
    const std::string build = test::windows_program("3.1.0", 7000);
    write_file(work.path() / "build.exe", build);
    // The client version, the launcher version and the build file vary separately, so a test can
    // put out a new client release with an old launcher build.
    const auto publish_build = [&](const std::string& version, const std::string& launcher_version,
                                   const fs::path& file) {
        return publish_release({client, version, out,
                                LauncherRelease{work.path() / "velmor-launcher",
                                                launcher_version,
                                                "https://example.org/l",
                                                {{"windows-x86_64", file}}}});
    };
    ASSERT_TRUE(publish_build("1.0", "3.1.0", work.path() / "build.exe").ok());
    const fs::path build_path = out / "client/launcher/windows-x86_64/3.1.0/velmor-launcher.exe";
    // Shows later whether the build file was left alone; equal content would not tell reuse from
    // rewriting.
    const ino_t written = inode_of(build_path);

    // The same bytes again, from another copy, with a new client release: reused, not rewritten.
    write_file(work.path() / "copy.exe", build);
    put("bin/readme", "read me, again", 0600);
    auto again = publish_build("1.1", "3.1.0", work.path() / "copy.exe");
    ASSERT_TRUE(again.ok()) << again.error();
    // Reuse goes by the bytes, not by the path they came from: the copy has another name and is
    // still recognised.
    EXPECT_EQ(again->builds_reused, std::vector<std::string>{"windows-x86_64"});
    EXPECT_TRUE(again->builds_written.empty());
    EXPECT_EQ(inode_of(build_path), written);
    EXPECT_EQ(manifest().at("version"), "1.1");

    // Other bytes for that version, of the same size and of another: the whole release is
    // refused, the record and the manifest as they were.
    put("bin/readme", "read me, a third time", 0600);
    // One variant changes the last bit of the build and the other adds a byte, so the first cannot
    // be told apart by size.
    std::string last_byte_changed = build;
    last_byte_changed.back() = static_cast<char>(last_byte_changed.back() ^ 0x01);
    for (const std::string& other : {last_byte_changed, build + "!"}) {
        SCOPED_TRACE(other.size());
        write_file(work.path() / "other.exe", other);
        const auto before = files_under(out);
        auto refused = publish_build("1.2", "3.1.0", work.path() / "other.exe");
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().find("a build of version 3.1.0 for windows-x86_64 is already "
                                       "published with other bytes at " +
                                       build_path.string()),
                  std::string::npos)
            << refused.error();
        // The readme had changed too, so a publisher that put the client files in place before
        // looking at the build would leave a trace here.
        EXPECT_EQ(files_under(out), before);
        EXPECT_EQ(read_file(build_path), build);
    }

    // As a newer version it is published beside the first, which stays.
    write_file(work.path() / "newer.exe", test::windows_program("3.1.1", 7000));
    auto newer = publish_build("1.2", "3.1.1", work.path() / "newer.exe");
    ASSERT_TRUE(newer.ok()) << newer.error();
    EXPECT_EQ(read_file(out / "client/launcher/windows-x86_64/3.1.1/velmor-launcher.exe"),
              test::windows_program("3.1.1", 7000));
    // The older version stays at its address beside the new one, and only the record moves on to
    // 3.1.1.
    EXPECT_EQ(read_file(build_path), build);
    const auto record = nlohmann::json::parse(read_file(out / "client/files/launcher.json"));
    EXPECT_EQ(record.at("builds").at("windows-x86_64").at("version"), "3.1.1");
}

// The version the operator gives is held against the one in the program's version resource. A
// mismatch refuses the release before the output folder is made.
TEST_F(Publisher, RefusesALauncherBuildThatSaysItIsAnotherVersionWithNothingWritten) {
    put_sample_client();
    write_file(work.path() / "velmor-launcher", "launcher");
    struct Case {
        const char* what;
        std::string build;
        std::string refusal;  // after "launcher build for windows-x86_64: <file>"
    };
    const Case cases[] = {
        {"the 3.0.1 program as 3.0.3", test::windows_program("3.0.1", 7000),
         " is version 3.0.1.0 by its version resource, not 3.0.3: publish it as its own "
         "version, or build it as 3.0.3"},
        {"a newer one", test::windows_program("3.0.3.1", 7000),
         " is version 3.0.3.1 by its version resource, not 3.0.3"},
        {"a program without one", test::windows_program("3.0.3", 7000).substr(0, 0x200),
         " has no version resource saying which version it is"},
        {"no program", test::noise(7000, 8), " is not a Windows program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(work.path() / "build.exe", c.build);
        auto published =
            publish_release({client, "1.0", out,
                             LauncherRelease{work.path() / "velmor-launcher",
                                             "3.0.3",
                                             "https://example.org/l",
                                             {{"windows-x86_64", work.path() / "build.exe"}}}});
        ASSERT_FALSE(published.ok());
        // The text must begin this way, not merely contain it, so the platform and the file come
        // before the reason.
        EXPECT_TRUE(published.error().starts_with("launcher build for windows-x86_64: " +
                                                  (work.path() / "build.exe").string() + c.refusal))
            << published.error();
        EXPECT_FALSE(path_exists(out)) << "something was written";
    }
}

// The tool itself: exit statuses and what an operator reads.
TEST(PublisherCommand, ExitStatusAndMessages) {
    // Runs the built command as an operator would and checks its exit status and text. Status 0 is
    // success, 2 stands for arguments it cannot use, and 1 for a release or folder it refuses.
    test::TempDir work;
    write_file(work.path() / "good/bin/vxc.bin", "client");
    write_file(work.path() / "bad/bin/vxc.bin", "client");
    write_file(work.path() / "bad/notes.txt", "outside bin");
    const std::string tool = VELMOR_PUBLISH_EXE;
    const std::string dir = work.path().string();
    struct Case {
        std::string arguments;
        int status;
        std::vector<std::string> output;  // parts of stdout + stderr
    };
    const std::string good = "--client " + dir + "/good --version=1.2 --out " + dir + "/o";
    // Any file will do as the launcher itself, so the client's program is used; only the builds
    // for a platform are checked for their version.
    const std::string launcher =
        " --launcher " + dir + "/good/bin/vxc.bin --launcher-version 3.1.0 --launcher-url x";
    write_file(work.path() / "build.exe", test::windows_program("3.1.0"));
    write_file(work.path() / "old-build.exe", test::windows_program("3.0.9"));
    const std::string build = " --launcher-build windows-x86_64=" + dir + "/build.exe";
    const fs::path key = make_release_key(work.path() / "key").secret;
    // A byte more than a launcher fetches for a build, with no disk behind it.
    {
        // Created empty and then stretched to 1073741825 bytes, one over 2^30. The file system
        // stores no data for the hole, so the case needs next to no disk space.
        std::ofstream(work.path() / "huge.exe").close();
        fs::resize_file(work.path() / "huge.exe", (1ull << 30) + 1);
    }
    // The order matters, as the cases share one output folder. The first good run writes two
    // objects, the file and its package, and the next one reuses them; the signed run writes the
    // launcher build, and the one after finds it there. The deploy plan then describes what they
    // left: one history entry, because every successful run gave the same manifest.
    const std::vector<Case> cases = {
        {"--help", 0, {"Usage: velmor-publish --client DIR --version TEXT --out DIR"}},
        {"", 2, {"--client, --version and --out are needed"}},
        {"--client " + dir + "/good --version 1", 2, {"--client, --version and --out are needed"}},
        {"--bogus", 2, {"unknown argument '--bogus'"}},
        {"--client " + dir + "/good --version 1 --out " + dir + "/o --launcher x",
         2,
         {"go together"}},
        {"--client " + dir + "/bad --version 1 --out " + dir + "/o",
         1,
         {"notes.txt: breaks the path rule"}},
        {good,
         0,
         {"published version 1.2 into " + dir + "/o: 1 files, 6 bytes",
          "objects: 2 written, 0 reused, 0 removed (those of the last 3 manifests are kept)",
          "history: entry 00000001.json added"}},
        {good + " --keep 2",
         0,
         {"objects: 0 written, 2 reused, 0 removed (those of the last 2 manifests are kept)",
          "history: unchanged, this manifest is its latest entry"}},
        {good + " --keep 1", 2, {"--keep takes a whole number of manifests from 2"}},
        {good + " --keep=0", 2, {"--keep takes a whole number of manifests from 2"}},
        {good + " --keep two", 2, {"--keep takes a whole number of manifests from 2"}},
        {good + " --keep", 2, {"--keep needs a value"}},
        {good + launcher + " --launcher-build=linux-x86_64=" + dir + "/good/bin/vxc.bin",
         2,
         {"--launcher-build: 'linux-x86_64' is not a platform the launcher knows "
          "(windows-x86_64)"}},
        {good + " --launcher " + dir + "/good/bin/vxc.bin --launcher-version 3.1-beta" +
             " --launcher-url x" + build,
         2,
         {"--launcher-version '3.1-beta' is not numbers joined by dots (e.g. 3.1.0)"}},
        {good + build,
         2,
         {"--launcher-build needs --launcher, --launcher-version and --launcher-url"}},
        {good + launcher + build + build, 2, {"--launcher-build windows-x86_64 given twice"}},
        {good + launcher + " --launcher-build windows-x86_64", 2, {"takes PLATFORM=FILE"}},
        {good + launcher + " --launcher-build windows-x86_64=" + dir + "/good",
         1,
         {"launcher build for windows-x86_64: " + dir + "/good: not a regular file"}},
        {good + launcher + " --launcher-build windows-x86_64=" + dir + "/old-build.exe",
         1,
         {"launcher build for windows-x86_64: " + dir +
          "/old-build.exe is version 3.0.9.0 by its version resource, not 3.1.0"}},
        {good + launcher + " --launcher-build windows-x86_64=" + dir + "/huge.exe",
         1,
         {"launcher build for windows-x86_64: 1073741825 bytes, more than the 1073741824 "
          "launchers take"}},
        {good + launcher + build + " --sign " + key.string(),
         0,
         {"launcher build windows-x86_64 3.1.0: "
          "client/launcher/windows-x86_64/3.1.0/velmor-launcher.exe written",
          "manifest and launcher record signed with key"}},
        {good + launcher + build,
         0,
         {"launcher build windows-x86_64 3.1.0: "
          "client/launcher/windows-x86_64/3.1.0/velmor-launcher.exe already there with the same "
          "bytes, reused"}},
        // The deploy plan of the folder just published into, and the options it refuses.
        {"--print-deploy-plan " + dir + "/o",
         0,
         {R"("root":"client")", R"("version":"1.2")",
          R"("launcher_builds":{"files":["windows-x86_64/3.1.0/velmor-launcher.exe"])",
          R"("records":["files/launcher.json.minisig","files/launcher.json"])",
          R"("entries":["00000001.json"])", R"("kept_manifests":3)"}},
        {"--print-deploy-plan " + dir + "/o --keep 1",
         2,
         {"--keep takes a whole number of manifests from 2"}},
        {"--print-deploy-plan " + dir + "/o --version 1.2",
         2,
         {"--print-deploy-plan goes with --keep alone"}},
        {"--print-deploy-plan " + dir + "/nowhere",
         1,
         {dir + "/nowhere/client/manifest.json: not a published release (no such file)"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.arguments);
        // The shell splits the arguments at spaces, so the cases are written as on a command line.
        // Errors are sent to the same pipe, as popen reads standard output only.
        const std::string command = tool + " " + item.arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        // Reads until nothing more arrives, which is when the tool has closed its output. Closing
        // the pipe earlier could stop the tool in the middle of writing and change its status.
        while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, count);
        }
        // pclose waits for the command and returns a wait status, from which the exit status still
        // has to be taken.
        const int status = ::pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), item.status) << output;
        for (const std::string& part : item.output)
            EXPECT_NE(output.find(part), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace velmor::publisher
