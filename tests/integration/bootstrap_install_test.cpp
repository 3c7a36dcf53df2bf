/*
 * Runs install_bootstrap against a local release server and checks the folder it leaves, the texts
 * it fails with and the progress it reports. The path under test is manifest, package download to
 * a temporary file inside the target, extraction, then removal of that file. The fixture holds one
 * server, one target folder and one progress recorder; publish() must come before run(), because
 * it puts both the manifest and the package on the server. Several tests change the server after
 * publish(), so that what it sends no longer agrees with the manifest or comes from another path.
 */
#include "install/bootstrap_install.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/sha256.h"
#include "base/utf8_path.h"
#include "support/raw_tls_server.h"
#include "support/raw_zip.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "update/update_client_files.h"

namespace velmor::install {
namespace {

using test::EntryKind;
using test::mode_of;
using test::path_exists;
using test::read_file;
using test::write_file;
using test::ZipEntry;

// The path the install requests when the manifest has no "objects" member; a test that replaces or
// blocks the package does it here.
const std::string kPackagePath = "/client/files/VelmorOT-Client.zip";

class BootstrapInstall : public testing::Test {
protected:
    BootstrapInstall() { std::filesystem::create_directory(target); }

    // Publishes a release whose bootstrap package holds exactly its files.
    void publish(const std::string& package) {
        // The manifest lists bin/vxc.bin with the content "client" and nothing else, whatever the
        // package holds. Other entries in a test's package are therefore files the release does
        // not track.
        manifest = test::make_manifest("1.0", {{"bin/vxc.bin", "client"}});
        test::add_bootstrap(manifest, package);
        server.set_manifest(manifest);
        server.put(kPackagePath, package);
    }
    Result<void> run() { return install_bootstrap(progress, server.addresses(), {}, target); }
    // The download is kept in the target under this name. It is gone after a successful install
    // and stays after a failure that follows the start of the body.
    [[nodiscard]] bool package_left() const { return path_exists(target / "_bootstrap.zip.tmp"); }

    test::ReleaseServer server;
    test::TempDir outer;  // the target's parent, to see that nothing lands beside the target
    // Built from outer, so it has to be declared after it; the constructor body then creates the
    // folder, once both members exist.
    std::filesystem::path target = outer.path() / "game";
    test::RecordingProgress progress;
    nlohmann::json manifest;
};

TEST_F(BootstrapInstall, ExtractsOverTheTargetThenTheUpdateFindsItCurrent) {
    // The first file carries setuid (04000) on top of 0755, and one name has letters outside
    // ASCII, so the checks below cover both mode filtering and name decoding.
    const std::string package = test::make_zip({
        test::folder_entry("bin/"),
        test::file_entry("bin/vxc.bin", "client", 04755),
        test::file_entry("bin/dados/ação ü.dat", "utf-8 name", 0640),
        test::file_entry("bin/notes.txt", "from the package"),
    });
    publish(package);
    // One file is also in the package and must be overwritten; the other is not and must survive,
    // since the target is not emptied first.
    write_file(target / "bin/notes.txt", "older notes");
    write_file(target / "bin/keep.cfg", "player's own");

    auto installed = run();
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(read_file(target / "bin/vxc.bin"), "client");
    // The name goes through path_from_utf8 because a narrow string is not read as UTF-8 on every
    // platform. The mode check below can use the plain literal, as it is skipped where files have
    // no modes.
    EXPECT_EQ(read_file(target / path_from_utf8("bin/dados/ação ü.dat")), "utf-8 name");
    EXPECT_EQ(read_file(target / "bin/notes.txt"), "from the package");
    EXPECT_EQ(read_file(target / "bin/keep.cfg"), "player's own");
    // Modes kept, setuid dropped.
    if (test::kFilesHaveModes) {
        EXPECT_EQ(mode_of(target / "bin/vxc.bin"), 0755u);
        EXPECT_EQ(mode_of(target / "bin/dados/ação ü.dat"), 0640u);
    }
    EXPECT_FALSE(package_left());

    // The whole list is compared, so an additional stage or a second download line would fail
    // here. The download line carries the package's total size in bytes.
    EXPECT_EQ(progress.lines(),
              (std::vector<std::string>{"stage baixando pacote inicial…",
                                        "download " + std::to_string(package.size()),
                                        "stage extraindo pacote…"}));
    EXPECT_EQ(progress.bytes(), package.size());

    // A recorder of its own keeps the install's stages out of the list. The last stage shows that
    // the installed files already match the manifest, and that the untracked ones beside them do
    // not count as a difference.
    test::RecordingProgress update_progress;
    auto version = update::update_client_files(update_progress, server.addresses(), {}, target);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(update_progress.stages().back(), "já atualizado.");
}

// An operator may pack the package with any common archiver's method: each installs the same
// tree. The large entry spans several of the readers' buffers and, for bzip2, two blocks.
TEST_F(BootstrapInstall, InstallsAPackageOfEveryMethodTheReaderReads) {
    std::string large = test::noise(256 * 1024);
    // Starts from 262144 bytes of noise and adds lines until the size reaches at least 1228800.
    // That is more than the 900000 bytes a bzip2 block can hold, which gives the second block.
    while (large.size() < 1200 * 1024)
        large += "map tile " + std::to_string(large.size()) + " of the client's world\n";
    for (const test::ZipMethod method : test::kReadMethods) {
        SCOPED_TRACE(test::method_name(method));
        // Each method starts from an empty target; otherwise files left by the previous method
        // could satisfy the checks below.
        std::filesystem::remove_all(target);
        std::filesystem::create_directory(target);
        publish(test::raw_zip({
            test::raw_entry("bin/vxc.bin", "client", method),
            test::raw_entry("bin/dados/mundo.dat", large, method),
            // An empty file as archivers write it: stored, whatever the others' method
            // (libarchive 3.6 cannot read an empty LZMA entry: "lzma unknown error 10").
            test::raw_entry("bin/vazio.txt", "", test::ZipMethod::Stored),
        }));

        auto installed = run();
        if (!installed.ok()) {
            ADD_FAILURE() << installed.error();  // and on to the next method
            continue;
        }
        EXPECT_EQ(read_file(target / "bin/vxc.bin"), "client");
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of over a
        // megabyte each.
        EXPECT_TRUE(read_file(target / "bin/dados/mundo.dat") == large);
        EXPECT_EQ(read_file(target / "bin/vazio.txt"), "");
        EXPECT_FALSE(package_left());
    }
}

TEST_F(BootstrapInstall, WithObjectsThePackageAndTheFilesComeFromTheirObjects) {
    const std::string package = test::make_zip({test::file_entry("bin/vxc.bin", "client", 0755)});
    publish(package);
    // publish() has already served a manifest without this member, so the changed one must be set
    // again before the run.
    manifest["objects"] = "sha256";
    server.set_manifest(manifest);
    server.put("/client/objects/" + sha256_hex(package), package);
    server.put("/client/objects/" + sha256_hex("client"), "client");
    // With the plain path answering 404, the install can succeed only through the object named by
    // the package's hash.
    server.put_status(kPackagePath, 404);

    auto installed = run();
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(read_file(target / "bin/vxc.bin"), "client");
    // Exactly two requests: the object of "client" is not asked for, because that file came out of
    // the package.
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"/client/manifest.json",
                                        "/client/objects/" + sha256_hex(package)}));

    // The update fetches a changed file from its object too.
    write_file(target / "bin/vxc.bin", "changed");
    auto version = update::update_client_files(progress, server.addresses(), {}, target);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(read_file(target / "bin/vxc.bin"), "client");
    // The last request of both runs together, so it belongs to the update: the object is named by
    // the hash of the content the manifest wants, not of the changed file.
    EXPECT_EQ(server.requests().back(), "/client/objects/" + sha256_hex("client"));
}

TEST_F(BootstrapInstall, EntriesNeverLandWritableByOthersAndTheClientCanStart) {
    if (!test::kFilesHaveModes) GTEST_SKIP() << "files have no modes on Windows";
    publish(test::make_zip({
        test::file_entry("bin/vxc.bin", "client", 0666),
        test::file_entry("bin/open.dat", "anyone could write me", 0777),
        test::file_entry("bin/shared.dat", "group could write me", 02664),
        test::file_entry("bin/private.dat", "mine", 0600),
    }));
    ASSERT_TRUE(run().ok());
    // Write permission for group and others (0022) is dropped along with the special bits: 0777
    // becomes 0755, 02664 becomes 0644, and 0600 has nothing to lose. By that rule alone
    // bin/vxc.bin would go from 0666 to 0644 and could not be started, so it is expected as 0755.
    const std::pair<const char*, mode_t> expected[] = {
        {"bin/vxc.bin", 0755},
        {"bin/open.dat", 0755},
        {"bin/shared.dat", 0644},
        {"bin/private.dat", 0600},
    };
    for (const auto& [path, mode] : expected)
        EXPECT_EQ(mode_of(target / path), mode) << path;
}

TEST_F(BootstrapInstall, SweepsHalfWrittenEntriesAKilledExtractionLeft) {
    publish(test::make_zip({test::file_entry("bin/vxc.bin", "client")}));
    write_file(target / ".vxextract-Ab12Cd", "stale");
    write_file(target / "bin/sub/.vxextract-Zz99Yy", "stale");
    // Has seven characters after the dash where the two stale names have six, so a sweep that went
    // by the prefix alone would delete it.
    write_file(target / "bin/.vxextract-notours", "a player's file, not named like ours");
    ASSERT_TRUE(run().ok());
    EXPECT_FALSE(path_exists(target / ".vxextract-Ab12Cd"));
    EXPECT_FALSE(path_exists(target / "bin/sub/.vxextract-Zz99Yy"));
    EXPECT_TRUE(path_exists(target / "bin/.vxextract-notours"));
}

TEST_F(BootstrapInstall, PackageWithoutDeclaredLengthReportsLengthZero) {
    const std::string package =
        test::make_zip({test::file_entry("bin/vxc.bin", test::noise(5 << 20))});
    publish(package);
    // Replaces the answer publish() set with the same bytes but no declared length; the manifest's
    // record still fits them.
    server.put(kPackagePath, package, test::Length::Undeclared);

    auto installed = run();
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(progress.lines()[1], "download 0");
    EXPECT_EQ(progress.bytes(), package.size());
}

TEST_F(BootstrapInstall, FailuresCarryTheirTextAndLeaveThePackageWhereExpected) {
    const std::string good = test::make_zip({test::file_entry("bin/vxc.bin", "client")});
    using Setup = std::function<void(test::ReleaseServer&, nlohmann::json&)>;
    // Changes one member of the bootstrap record and leaves the good package on the server. The
    // value is captured by copy because the returned function runs after this call has ended.
    auto set_bootstrap = [](const char* member, nlohmann::json value) -> Setup {
        return [member, value](test::ReleaseServer&, nlohmann::json& m) {
            m["bootstrap"][member] = value;
        };
    };
    // Records the very bytes it serves, so size and hash agree and the failure has to come from
    // opening or extracting the archive.
    auto serve_package = [](std::string bytes) -> Setup {
        return [bytes](test::ReleaseServer& s, nlohmann::json& m) {
            test::add_bootstrap(m, bytes);
            s.put(kPackagePath, bytes);
        };
    };
    // package_requested and package_left differ for a 404: the request was made, but no body was
    // stored.
    struct Case {
        const char* name;
        Setup setup;
        std::string error;
        bool package_left;
        bool package_requested;
    };
    // A malformed size is refused before any request, while a malformed hash shows up only after
    // the download, hence true, true. For the size limit, the 6 listed bytes plus 67108864 allow
    // 67108870, and the entry holds 67108871, one too many.
    const Case cases[] = {
        {"no bootstrap", [](test::ReleaseServer&, nlohmann::json& m) { m.erase("bootstrap"); },
         "manifest sem pacote inicial", false, false},
        {"size 12.0", set_bootstrap("size", nlohmann::json::parse("12.0")), "pacote sem tamanho",
         false, false},
        {"size -1", set_bootstrap("size", -1), "pacote sem tamanho", false, false},
        {"hash not a string", set_bootstrap("hash", 7), "pacote sem SHA-256", false, false},
        {"hash of the wrong form", set_bootstrap("hash", "abc"), "SHA-256 invalido no manifest",
         true, true},
        {"not found",
         [](test::ReleaseServer& s, nlohmann::json&) { s.put_status(kPackagePath, 404); },
         "bootstrap HTTP 404 Not Found", false, true},
        {"one byte more than the record", set_bootstrap("size", good.size() - 1),
         "pacote inicial não confere; tente novamente", true, true},
        {"not a zip", serve_package("plain text, not an archive"),
         "zip: Unrecognized archive format", true, true},
        {"entry climbing out",
         serve_package(test::make_zip(
             {test::file_entry("bin/ok", "x"), test::file_entry("../escaped", "x")})),
         "extrair: Path contains '..': ../escaped", true, true},
        {"absolute entry",
         serve_package(test::make_zip({test::file_entry("/tmp/velmor-escaped", "x")})),
         "extrair: Path is absolute: /tmp/velmor-escaped", true, true},
        {"symlink entry",
         serve_package(test::make_zip({test::link_entry("bin/link", EntryKind::Symlink, "/etc")})),
         "extrair: Link entries are not extracted: bin/link", true, true},
        // The release lists 6 bytes; 64 MiB more are allowed for files it does not track.
        {"package larger than the release lists",
         serve_package(
             test::make_zip({test::file_entry("bin/big", std::string((64 << 20) + 7, '\0'))})),
         "extrair: Package would write more than 67108870 bytes: bin/big", true, true},
        {"file record the update would refuse",
         [](test::ReleaseServer&, nlohmann::json& m) { m["files"]["bin/vxc.bin"]["size"] = -1; },
         "tamanho invalido no manifest: bin/vxc.bin", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server and folder, so a leftover package or a recorded request
        // cannot leak into the next one. The fixture's progress is shared, which does no harm as
        // it is not checked here.
        test::ReleaseServer release;
        test::TempDir folder;
        const auto game = folder.path() / "game";
        std::filesystem::create_directory(game);
        nlohmann::json m = test::make_manifest("1.0", {{"bin/vxc.bin", "client"}});
        test::add_bootstrap(m, good);
        release.put(kPackagePath, good);
        // Runs after the good package is in place, so it can override it, and before set_manifest,
        // so its edits to the manifest are served.
        c.setup(release, m);
        release.set_manifest(m);

        auto installed = install_bootstrap(progress, release.addresses(), {}, game);
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_EQ(path_exists(game / "_bootstrap.zip.tmp"), c.package_left);
        const auto files = release.file_requests();
        EXPECT_EQ(!files.empty(), c.package_requested);
        // Where "../escaped" would land when resolved from the game folder. This and the link
        // check run for every case, whatever its own error is.
        EXPECT_FALSE(path_exists(folder.path() / "escaped"));
        EXPECT_FALSE(path_exists(game / "bin/link"));
    }
}

TEST_F(BootstrapInstall, RefusesToWriteThroughAnExistingLink) {
    if (test::kWindows) GTEST_SKIP() << "the C++ library for mingw cannot make links";
    test::TempDir elsewhere;
    // The package's bin/ would lead through this link into the other folder; that folder staying
    // empty shows that nothing was written before the refusal.
    std::filesystem::create_directory_symlink(elsewhere.path(), target / "bin");
    publish(test::make_zip({test::file_entry("bin/vxc.bin", "client")}));

    auto installed = run();
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "extrair: Cannot extract through symlink bin/vxc.bin");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST_F(BootstrapInstall, CorruptEntryIsRemovedAndEarlierEntriesStay) {
    std::string package = test::make_zip({test::file_entry("bin/first.dat", "first"),
                                          test::file_entry("bin/vxc.bin", test::noise(64 * 1024))});
    // Damage the second entry's data, well past its local header.
    package[package.size() / 2] = static_cast<char>(package[package.size() / 2] ^ 0x5A);
    // Published after the damage, so the recorded size and hash match the damaged bytes. The
    // download is accepted and the error appears during extraction.
    publish(package);

    auto installed = run();
    ASSERT_FALSE(installed.ok());
    EXPECT_TRUE(installed.error().starts_with("extrair: ")) << installed.error();
    EXPECT_EQ(read_file(target / "bin/first.dat"), "first");
    EXPECT_FALSE(path_exists(target / "bin/vxc.bin"));
    // Also catches a half-written entry under a temporary name, which the check for bin/vxc.bin
    // alone would miss.
    for (const auto& entry : std::filesystem::directory_iterator(target / "bin")) {
        EXPECT_TRUE(entry.path().filename() == "first.dat") << entry.path();
    }
}

TEST_F(BootstrapInstall, BodyOneByteShortIsAStreamFailure) {
    const std::string package = test::make_zip({test::file_entry("bin/vxc.bin", "client")});
    nlohmann::json m = test::make_manifest("1.0", {{"bin/vxc.bin", "client"}});
    test::add_bootstrap(m, package);
    // Both this text and the package are captured by reference, so they are declared before the
    // server and outlive its handler.
    const std::string manifest_text = m.dump();
    test::RawTlsServer raw([&](test::RawConnection& connection) {
        const bool manifest_request = connection.request().starts_with("GET /client/manifest.json");
        const std::string& body = manifest_request ? manifest_text : package;
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n");
        // The manifest goes out whole; the package stops one byte before the declared
        // Content-Length and the connection closes.
        connection.write(manifest_request ? body : body.substr(0, body.size() - 1));
    });
    // Keeps the fixture's other settings, such as the CA file, and redirects only the base URL to
    // the raw server.
    ServerAddresses addresses = server.addresses();
    addresses.base_url = raw.base_url();

    auto installed = install_bootstrap(progress, addresses, {}, target);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "stream: request or response body error");
    EXPECT_TRUE(package_left());
}

TEST_F(BootstrapInstall, SecondAttemptAfterAFailureLeavesNoPackageBehind) {
    const std::string package = test::make_zip({test::file_entry("bin/vxc.bin", "client")});
    publish(package);
    // The manifest still describes the good package, so these bytes fail the check and stay on
    // disk as the leftover the second attempt must cope with.
    server.put(kPackagePath, "damaged in transit");
    ASSERT_FALSE(run().ok());
    ASSERT_TRUE(package_left());

    server.put(kPackagePath, package);
    auto installed = run();
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_FALSE(package_left());
    EXPECT_EQ(read_file(target / "bin/vxc.bin"), "client");
}

}  // namespace
}  // namespace velmor::install
