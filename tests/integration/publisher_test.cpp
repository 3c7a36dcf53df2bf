// The release publisher, checked against the launcher's own install and update code.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

#include "base/sha256.h"
#include "install/bootstrap_install.h"
#include "net/launcher_info.h"
#include "publisher/publish_release.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "update/blocks/advertised_indices.h"
#include "update/blocks/block_index.h"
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
    // The map sorts by path, so two trees compare equal whatever order the file system lists them
    // in.
    std::map<std::string, std::string> files;
    // A folder that does not exist counts as empty instead of throwing.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            // Keys are relative to the folder and use forward slashes, so the client tree and the
            // installed game can be compared directly, and serve_output can turn a key into a URL
            // path.
            files[entry.path().lexically_relative(folder).generic_string()] =
                sha256_hex(read_file(entry.path()));
        }
    }
    return files;
}

// Gives each test a client tree to publish, an output folder that acts as the web root, and a game
// folder to install into. Tests fill the client with put, call publish, then call serve_output
// when the launcher's code has to fetch the result.
class Publisher : public testing::Test {
protected:
    // The mode is set after writing, so it does not depend on the umask. It matters because a
    // release carries modes: the install test expects 0755 and 0600 back.
    void put(const std::string& path, const std::string& content, mode_t mode = 0644) {
        write_file(client / path, content);
        ::chmod((client / path).c_str(), mode);
    }
    // Five files that differ in what could go wrong: an executable, a larger binary, a name with a
    // space and non-ASCII letters, a file with a private mode, and an empty one. Tests rely on the
    // count of five and on none reaching the block index threshold.
    void put_sample_client() {
        put("bin/vxc.bin", "#!/bin/sh\necho started\n", 0755);
        put("bin/data/map.dat", test::noise(300000, 1));
        put("bin/data/ação ü.txt", "utf-8 name");
        put("bin/readme", "read me", 0600);
        put("bin/empty", "");
    }
    // Publishes without a launcher record; the test that needs one calls publish_release itself.
    Result<PublishSummary> publish(const std::string& version) {
        return publish_release({client, version, out, std::nullopt});
    }
    // Serves the output folder the way a static web server does.
    void serve_output() {
        // Hands over the contents as they are now, so a test must call this again after publishing
        // another release.
        for (const auto& [path, digest] : files_under(out)) {
            server.put("/" + path, read_file(out / path));
        }
    }

    // Must stay ahead of the three paths below: members are initialized in declaration order, and
    // their initializers call work.path().
    test::TempDir work;
    fs::path client = work.path() / "client";
    fs::path out = work.path() / "www";
    fs::path game = work.path() / "game";
    test::ReleaseServer server;
    test::RecordingProgress progress;
};

TEST_F(Publisher, ReleaseInstallsFromThePackageAndUpdatesOnlyChangedFiles) {
    put_sample_client();
    auto first = publish("1.0");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->file_count, 5u);
    serve_output();

    fs::create_directories(game);
    // A fresh install takes the whole client from the package. The update that follows finds
    // nothing to fetch, which is why the request list below still holds just the zip.
    auto installed = install::install_bootstrap(progress, server.endpoints(), game);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(files_under(game), files_under(client));
    EXPECT_EQ(mode_of(game / "bin/vxc.bin"), 0755u);
    EXPECT_EQ(mode_of(game / "bin/readme"), 0600u);
    auto version = update::update_client_files(progress, server.endpoints(), game);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version.value(), "1.0");
    EXPECT_EQ(server.file_requests(), std::vector<std::string>{"VelmorOT-Client.zip"});

    // The second release changes two files and drops none; only those two travel.
    put("bin/data/map.dat", test::noise(300000, 2));
    put("bin/readme", "read me, again", 0600);
    // The new map.dat has the same 300000 bytes as before, so its size does not reveal the change;
    // the readme grows from 7 to 14 bytes.
    auto second = publish("1.1");
    ASSERT_TRUE(second.ok()) << second.error();
    serve_output();
    auto updated = update::update_client_files(progress, server.endpoints(), game);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_EQ(updated.value(), "1.1");
    // The request list runs on from the first release, so the zip is still its first entry and the
    // two changed files follow.
    EXPECT_EQ(server.file_requests(),
              (std::vector<std::string>{"VelmorOT-Client.zip", "bin/data/map.dat", "bin/readme"}));
    EXPECT_EQ(files_under(game), files_under(client));
}

TEST_F(Publisher, ManifestListsEveryFileAndThePackage) {
    put_sample_client();
    // A space inside the version text is accepted, unlike one at its beginning or end.
    ASSERT_TRUE(publish("2.0 beta").ok());
    const auto manifest = nlohmann::json::parse(read_file(out / "client/manifest.json"));
    std::map<std::string, std::string> contents;
    for (const auto& [path, digest] : files_under(client))
        contents[path] = read_file(client / path);
    // The expected manifest is built from the client's contents by the test helper, not read back
    // from the publisher's output. The package entry is then added from the bytes of the zip that
    // was published.
    nlohmann::json expected = test::make_manifest("2.0 beta", contents);
    test::add_bootstrap(expected, read_file(out / "client/files/VelmorOT-Client.zip"));
    EXPECT_EQ(manifest, expected);
    // Each client file is also published by itself, for updates. Together with the manifest and
    // the package that makes the client's file count plus two, the total checked below.
    for (const auto& [path, digest] : files_under(client)) {
        EXPECT_EQ(sha256_hex(read_file(out / "client/files" / path)), digest) << path;
    }
    // No scratch or temporary files are left for the web server to hand out, and no file is
    // large enough for a block index, so neither index nor "block_indices" appears.
    EXPECT_EQ(files_under(out).size(), files_under(client).size() + 2);
}

TEST_F(Publisher, LargeFileGetsABlockIndexTheManifestAdvertises) {
    // 1 MiB + 1000 bytes leaves a short last block; the program stays one byte under the threshold.
    const std::string large = test::noise(update::kBlockIndexThreshold + 1000, 4);
    put("bin/vxc.bin", test::noise(update::kBlockIndexThreshold - 1, 5), 0755);
    put("bin/data/large.dat", large);
    ASSERT_TRUE(publish("1.0").ok());

    // One index for two large files: the program, one byte under the threshold, gets none.
    EXPECT_EQ(files_under(out / "client/blocks").size(), 1u);
    const std::string index = read_file(out / "client/blocks/bin/data/large.dat.vxblocks");
    auto read = update::read_block_index(index, large.size(), update::kDefaultBlockSize);
    ASSERT_TRUE(read.ok()) << read.error();
    // 1 MiB is 256 blocks of 4096 bytes, and the remaining 1000 bytes make the 257th.
    ASSERT_EQ(read->blocks.size(), 257u);
    // Samples the first two blocks, one in the middle, the last full block (255) and the short one
    // (256).
    for (const std::size_t i : {0, 1, 128, 255, 256}) {
        // substr stops at the end of the content, so block 256, which starts at offset 1048576,
        // comes out as 1000 bytes.
        const std::string_view block = std::string_view(large).substr(i * update::kDefaultBlockSize,
                                                                      update::kDefaultBlockSize);
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
        // Both sums are recomputed from the file's own bytes, so an index with blocks shifted or
        // out of order would fail here.
        EXPECT_EQ(read->blocks[i].rolling, update::RollingSum(bytes).value()) << "block " << i;
        EXPECT_EQ(read->blocks[i].strong, update::strong_sum(bytes)) << "block " << i;
    }

    const auto manifest = nlohmann::json::parse(read_file(out / "client/manifest.json"));
    // Size and hash describe the index file itself, not large.dat, so a launcher can check the
    // index it downloads.
    const nlohmann::json expected = {
        {"block_size", 4096},
        {"files", {{"bin/data/large.dat", {{"size", index.size()}, {"hash", sha256_hex(index)}}}}}};
    EXPECT_EQ(manifest.at("block_indices"), expected);
    // The launcher's own reader takes the member as written.
    auto advertised = update::read_advertised_indices(manifest);
    // Two checks are needed: the reader can succeed and still return no value.
    ASSERT_TRUE(advertised.ok()) << advertised.error();
    ASSERT_TRUE(advertised->has_value());

    // Publishing again into an empty folder must give identical bytes, the block index included.
    const auto first = files_under(out);
    fs::remove_all(out);
    ASSERT_TRUE(publish("1.0").ok());
    EXPECT_EQ(files_under(out), first);
}

TEST_F(Publisher, SameInputGivesTheSameBytesWhateverTheClockZoneOrOwner) {
    put_sample_client();
    ASSERT_TRUE(publish("1.0").ok());
    const auto first = files_under(out);

    // Same content, written again later, listed in another order by the file system.
    fs::remove_all(client);
    put("bin/empty", "");
    put("bin/readme", "read me", 0600);
    put("bin/data/ação ü.txt", "utf-8 name");
    put("bin/data/map.dat", test::noise(300000, 1));
    put("bin/vxc.bin", "#!/bin/sh\necho started\n", 0755);
    // Zip entries can carry a modification time, usually in local time. Moving the program's time
    // back 30 hours and changing the zone below would alter the package if either reached it.
    fs::last_write_time(client / "bin/vxc.bin",
                        fs::file_time_type::clock::now() - std::chrono::hours(30));
    ::setenv("TZ", "America/Sao_Paulo", 1);
    // The old output is removed so the comparison sees files written by the second run, not
    // leftovers from the first.
    fs::remove_all(out);
    ASSERT_TRUE(publish("1.0").ok());
    ::unsetenv("TZ");
    EXPECT_EQ(files_under(out), first);
}

// Starts each case from a tree that would publish, adds one thing the publisher must refuse, and
// looks for the reason in the failure text.
TEST_F(Publisher, RefusesWhatTheLauncherWouldRefuseAndWritesNothing) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& client)> make;
        std::string version;
        std::string expected;  // part of the failure text
    };
    // Most cases spoil the tree through make; the last three leave it alone and spoil the version
    // text instead. Links are refused as such, whether they point to a file or to a folder.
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
        // Rebuilds the tree with a valid program, so the item added by make is the sole reason for
        // refusal and nothing carries over from the previous case.
        fs::remove_all(client);
        put("bin/vxc.bin", "client", 0755);
        item.make(client);
        auto published = publish(item.version);
        ASSERT_FALSE(published.ok());
        EXPECT_NE(published.error().find(item.expected), std::string::npos) << published.error();
        // The loop never removes the output folder, so a write by an earlier case would show up
        // here as well.
        EXPECT_FALSE(path_exists(out));
    }
}

// Names that are legal on the system running the test must still be refused when Windows could not
// hold them. The pairs that differ in case need a file system that keeps them apart.
TEST_F(Publisher, RefusesNamesWindowsCannotHoldForEveryRelease) {
    struct Case {
        std::vector<std::string> files;     // beside bin/vxc.bin
        std::vector<std::string> expected;  // parts of the failure text
    };
    // A device name counts with an extension (CON.txt), as a folder (nul) and with a superscript
    // digit. A case clash may be between two files, a file and a folder, or two folders holding
    // the same name, and covers letters beyond ASCII. The pair is told in byte order, not in the
    // order written: Readme is created before README, yet README is named first.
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
        // Each part must appear. The second part of the last case begins with a line end, which
        // proves that the problems are on separate lines.
        for (const std::string& part : item.expected)
            EXPECT_NE(published.error().find(part), std::string::npos) << published.error();
        EXPECT_FALSE(path_exists(out));
    }

    // Folders equal but for case are one folder on Windows too: their files may share it.
    fs::remove_all(client);
    put("bin/vxc.bin", "client", 0755);
    put("bin/Data/a", "a");
    put("bin/data/b", "b");
    // Ignoring case, these are bin/data/a and bin/data/b, still two different names. The refused
    // pair above was Data/a and data/a, which become one.
    auto published = publish("1");
    ASSERT_TRUE(published.ok()) << published.error();
}

TEST_F(Publisher, RefusesATreeWithoutTheClientProgram) {
    // Neither name is exactly bin/vxc.bin: one lacks the extension and the other differs in case.
    put("bin/vxc", "not the name");
    put("bin/VXC.BIN", "wrong case");
    auto published = publish("1.0");
    ASSERT_FALSE(published.ok());
    EXPECT_NE(published.error().find("no file bin/vxc.bin"), std::string::npos)
        << published.error();
    EXPECT_FALSE(path_exists(out));

    fs::create_directories(client / "bin/vxc.bin");  // a folder of that name is no program
    // The file inside keeps the folder from being empty, so the tree does contain a path that
    // begins with bin/vxc.bin, and that must not pass for the program.
    write_file(client / "bin/vxc.bin/inner", "x");
    EXPECT_FALSE(publish("1.0").ok());
    EXPECT_FALSE(path_exists(out));
}

// Output placed there would become part of the client tree for the next release. The refusal has
// to come before the folder is created, as the last check shows.
TEST_F(Publisher, RefusesAnOutputFolderInsideTheClientTree) {
    put_sample_client();
    auto published = publish_release({client, "1.0", client / "bin/www", std::nullopt});
    ASSERT_FALSE(published.ok());
    EXPECT_NE(published.error().find("lies inside the client tree"), std::string::npos);
    EXPECT_FALSE(path_exists(client / "bin/www"));
}

TEST_F(Publisher, FailedPublishKeepsThePreviousManifest) {
    put_sample_client();
    ASSERT_TRUE(publish("1.0").ok());
    // Kept in memory to compare with the file after the failed run.
    const std::string previous = read_file(out / "client/manifest.json");

    put("bin/zz.dat", "new file");
    // A folder where the new file must go makes its rename fail half way through the release.
    fs::create_directories(out / "client/files/bin/zz.dat/in-the-way");
    auto published = publish("1.1");
    ASSERT_FALSE(published.ok());
    EXPECT_NE(published.error().find("zz.dat"), std::string::npos) << published.error();
    // The old manifest must survive byte for byte, because launchers learn the current version
    // from it. A publisher that wrote the new one before all files were in place would announce a
    // release that is incomplete.
    EXPECT_EQ(read_file(out / "client/manifest.json"), previous);
}

TEST_F(Publisher, LauncherRecordIsWhatTheLauncherReads) {
    put_sample_client();
    write_file(work.path() / "velmor-launcher", test::noise(5000, 3));
    // The publisher gets the program's path, version and address; it works out the size and hash
    // from the file.
    auto published = publish_release(
        {client, "1.0", out,
         LauncherRelease{work.path() / "velmor-launcher", "3.0.1", "https://example.org/l"}});
    ASSERT_TRUE(published.ok()) << published.error();
    const auto record = nlohmann::json::parse(read_file(out / "client/files/launcher.json"));
    EXPECT_EQ(record, (nlohmann::json{{"version", "3.0.1"},
                                      {"size", 5000},
                                      {"hash", sha256_hex(test::noise(5000, 3))},
                                      {"url", "https://example.org/l"}}));

    serve_output();
    auto info = net::fetch_launcher_info(server.endpoints());
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(info->ok);
    EXPECT_EQ(info->version, "3.0.1");
    EXPECT_EQ(info->size, 5000u);
    // The published record holds the full hash, while the launcher's report keeps its first 12
    // digits.
    EXPECT_EQ(info->hash, sha256_hex(test::noise(5000, 3)).substr(0, 12));
}

// The tool itself: exit statuses and what an operator reads.
TEST(PublisherCommand, ExitStatusAndMessages) {
    // Two trees: one that can be published, and one with an extra file outside bin that must be
    // refused.
    test::TempDir work;
    write_file(work.path() / "good/bin/vxc.bin", "client");
    write_file(work.path() / "bad/bin/vxc.bin", "client");
    write_file(work.path() / "bad/notes.txt", "outside bin");
    const std::string tool = VELMOR_PUBLISH_EXE;
    const std::string dir = work.path().string();
    struct Case {
        std::string arguments;
        int status;
        std::string output;  // part of stdout + stderr
    };
    // Status 2 means the arguments are wrong, 1 that the release was refused, 0 success. The last
    // case also shows that --version=1.2 works like --version 1.2, and its 6 bytes are the length
    // of "client".
    const std::vector<Case> cases = {
        {"--help", 0, "Usage: velmor-publish --client DIR --version TEXT --out DIR"},
        {"", 2, "--client, --version and --out are needed"},
        {"--client " + dir + "/good --version 1", 2, "--client, --version and --out are needed"},
        {"--bogus", 2, "unknown argument '--bogus'"},
        {"--client " + dir + "/good --version 1 --out " + dir + "/o --launcher x", 2,
         "go together"},
        {"--client " + dir + "/bad --version 1 --out " + dir + "/o", 1,
         "notes.txt: breaks the path rule"},
        {"--client " + dir + "/good --version=1.2 --out " + dir + "/o", 0,
         "published version 1.2 into " + dir + "/o: 1 files, 6 bytes"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.arguments);
        // Joins stderr to stdout, since popen reads just the latter and messages may go to either.
        const std::string command = tool + " " + item.arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        // Reads until fread returns 0. The buffer has no terminating zero, so the count says how
        // much to append.
        while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, count);
        }
        // pclose waits for the command and returns a wait status, from which WEXITSTATUS takes the
        // exit code. Reading to the end first keeps the tool from writing into a closed pipe.
        const int status = ::pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), item.status) << output;
        EXPECT_NE(output.find(item.output), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace velmor::publisher
