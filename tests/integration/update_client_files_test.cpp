#include "update/update_client_files.h"

#include <gtest/gtest.h>

#include "base/utf8_path.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "support/system_texts.h"

namespace velmor::update {
namespace {

using test::mode_of;
using test::path_exists;
using test::read_file;
using test::write_file;

class IncrementalUpdate : public testing::Test {
protected:
    // Publishes the files and serves each one.
    void publish(const std::map<std::string, std::string>& files,
                 const std::string& version = "2.0") {
        manifest = test::make_manifest(version, files);
        server.set_manifest(manifest);
        for (const auto& [path, content] : files)
            server.put_client_file(path, content);
    }
    Result<std::string> run() {
        return update_client_files(progress, server.addresses(), {}, target.path());
    }

    test::ReleaseServer server;
    test::TempDir target;
    test::RecordingProgress progress;
    nlohmann::json manifest;
};

TEST_F(IncrementalUpdate, AllFilesCurrentEmitsStagesOnly) {
    publish({{"bin/vxc.bin", "client"}, {"bin/data/a.dat", "aaa"}});
    write_file(target.path() / "bin/vxc.bin", "client");
    write_file(target.path() / "bin/data/a.dat", "aaa");

    auto version = run();
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version.value(), "2.0");
    EXPECT_EQ(progress.lines(),
              (std::vector<std::string>{"stage verificando arquivos…", "stage já atualizado."}));
    EXPECT_TRUE(server.file_requests().empty());
}

TEST_F(IncrementalUpdate, FetchesMissingAndDifferingFilesAndLeavesOthersAlone) {
    publish({{"bin/a b/ç.dat", "unicode path"},
             {"bin/readme", "new readme"},
             {"bin/vxc.bin", "client v2"},
             {"bin/zz.dat", "current"}});
    write_file(target.path() / "bin/readme", "old readme, longer than the new one");
    test::set_mode(target.path() / "bin/readme", 0600);
    write_file(target.path() / "bin/zz.dat", "current");
    write_file(target.path() / "bin/unlisted.cfg", "mine");
    write_file(target.path() / "saves/slot1", "progress");

    auto version = run();
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(progress.lines(), (std::vector<std::string>{"stage verificando arquivos…", "file 0/3",
                                                          "file 1/3", "file 2/3", "files done 3"}));
    EXPECT_EQ(server.file_requests(),
              (std::vector<std::string>{"bin/a b/ç.dat", "bin/readme", "bin/vxc.bin"}));
    EXPECT_EQ(read_file(target.path() / path_from_utf8("bin/a b/ç.dat")), "unicode path");
    EXPECT_EQ(read_file(target.path() / "bin/readme"), "new readme");
    EXPECT_EQ(read_file(target.path() / "bin/vxc.bin"), "client v2");
    // A replaced file keeps its mode; a new client executable can be started.
    if (test::kFilesHaveModes) {
        EXPECT_EQ(mode_of(target.path() / "bin/readme"), 0600u);
        EXPECT_EQ(mode_of(target.path() / "bin/vxc.bin"), 0755u);
    }
    EXPECT_EQ(read_file(target.path() / "bin/unlisted.cfg"), "mine");
    EXPECT_EQ(read_file(target.path() / "saves/slot1"), "progress");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.path())) {
        EXPECT_NE(entry.path().extension(), ".vxtmp") << entry.path();
    }
}

TEST_F(IncrementalUpdate, NamesEndingInSpacesOrControlsAreFetchedUnderTheirOwnName) {
    if (test::kWindows) {
        GTEST_SKIP() << "Windows cannot hold these names: its launcher refuses the manifest";
    }
    publish({{"bin/name ", "space"}, {"bin/tab\t", "tab"}, {"bin/vxc.bin", "client"}});

    auto version = run();
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(server.file_requests(),
              (std::vector<std::string>{"bin/name ", "bin/tab\t", "bin/vxc.bin"}));
    EXPECT_EQ(read_file(target.path() / "bin/name "), "space");
    EXPECT_EQ(read_file(target.path() / "bin/tab\t"), "tab");
}

TEST_F(IncrementalUpdate, InvalidPathAfterDifferingFilesFetchesNothing) {
    publish({{"bin/a.dat", "a"}, {"bin/vxc.bin", "client"}});
    manifest["files"]["bin/zz/"] = {{"size", 1}, {"hash", std::string(64, '0')}};
    server.set_manifest(manifest);

    auto version = run();
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error(), "caminho inválido no manifest: bin/zz/");
    EXPECT_TRUE(server.file_requests().empty());
    EXPECT_TRUE(std::filesystem::is_empty(target.path()));
    EXPECT_EQ(progress.lines(), std::vector<std::string>{"stage verificando arquivos…"});
}

TEST_F(IncrementalUpdate, NotFoundEndsTheRunAndKeepsEarlierFilesReplaced) {
    publish({{"bin/a.dat", "new a"}, {"bin/x.dat", "x"}, {"bin/vxc.bin", "client"}});
    server.put_status("/client/files/bin/x.dat", 404);
    write_file(target.path() / "bin/a.dat", "old a");

    auto version = run();
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error(), "bin/x.dat HTTP 404 Not Found");
    EXPECT_EQ(read_file(target.path() / "bin/a.dat"), "new a");
    EXPECT_EQ(read_file(target.path() / "bin/vxc.bin"), "client");
    EXPECT_FALSE(path_exists(target.path() / "bin/x.vxtmp"));
    EXPECT_EQ(server.file_requests(),
              (std::vector<std::string>{"bin/a.dat", "bin/vxc.bin", "bin/x.dat"}));
}

TEST_F(IncrementalUpdate, WrongDigestDeletesTheTemporaryFileAndKeepsTheOldOne) {
    publish({{"bin/vxc.bin", "client v2"}});
    server.put_client_file("bin/vxc.bin", "tampered!");
    write_file(target.path() / "bin/vxc.bin", "client v1");

    auto version = run();
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error(),
              "integridade falhou em bin/vxc.bin — instalação anterior preservada, tente de novo");
    EXPECT_FALSE(path_exists(target.path() / "bin/vxc.vxtmp"));
    EXPECT_EQ(read_file(target.path() / "bin/vxc.bin"), "client v1");
}

// The file before is checked while the next one arrives: its failure must still end the run as
// if the files were taken one after the other, with the next file neither announced nor kept.
TEST_F(IncrementalUpdate, AFailedCheckEndsTheRunBeforeTheNextFileIsAnnouncedOrKept) {
    const std::string large(8 << 20, 'b');
    for (const bool small_next : {true, false}) {
        SCOPED_TRACE(small_next ? "small next file" : "large next file");
        test::TempDir folder;
        test::RecordingProgress events;
        publish({{"bin/a.dat", "a v2"},
                 {"bin/b.dat", small_next ? "b" : large},
                 {"bin/c.dat", "c"},
                 {"bin/vxc.bin", "client"}});
        server.put_client_file("bin/a.dat", "tampered");

        auto version = update_client_files(events, server.addresses(), {}, folder.path());
        ASSERT_FALSE(version.ok());
        EXPECT_EQ(
            version.error(),
            "integridade falhou em bin/a.dat — instalação anterior preservada, tente de novo");
        EXPECT_EQ(events.lines(),
                  (std::vector<std::string>{"stage verificando arquivos…", "file 0/4"}));
        EXPECT_FALSE(path_exists(folder.path() / "bin/a.dat"));
        EXPECT_FALSE(path_exists(folder.path() / "bin/b.dat"));
        EXPECT_FALSE(path_exists(folder.path() / "bin/a.vxtmp"));
        EXPECT_FALSE(path_exists(folder.path() / "bin/b.vxtmp"));
    }
}

TEST_F(IncrementalUpdate, RightDigestWithWrongSizeKeepsTheTemporaryFile) {
    publish({{"bin/vxc.bin", "client v2"}});
    manifest["files"]["bin/vxc.bin"]["size"] = 10;
    server.set_manifest(manifest);
    write_file(target.path() / "bin/vxc.bin", "client v1");

    auto version = run();
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error(),
              "atualizar bin/vxc.bin: download nao confere com o manifest; arquivo anterior "
              "preservado");
    EXPECT_EQ(read_file(target.path() / "bin/vxc.vxtmp"), "client v2");
    EXPECT_EQ(read_file(target.path() / "bin/vxc.bin"), "client v1");
}

TEST_F(IncrementalUpdate, FolderWhereAFileShouldBe) {
    publish({{"bin/vxc.bin", "client"}});
    std::filesystem::create_directories(target.path() / "bin/vxc.bin");

    auto version = run();
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error(), "verificar bin/vxc.bin: " + test::folder_as_file_text());
}

TEST_F(IncrementalUpdate, TwoFilesShareOneTemporaryName) {
    publish({{"bin/a.dat", "data"}, {"bin/a.spr", "sprites"}, {"bin/vxc.bin", "client"}});

    auto version = run();
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(read_file(target.path() / "bin/a.dat"), "data");
    EXPECT_EQ(read_file(target.path() / "bin/a.spr"), "sprites");
    EXPECT_FALSE(path_exists(target.path() / "bin/a.vxtmp"));
}

// A listed file named like a temporary file is not overwritten before its download is checked.
TEST_F(IncrementalUpdate, ListedVxtmpFileSurvivesAFailedDownload) {
    publish({{"bin/old.vxtmp", "new"}, {"bin/vxc.bin", "client"}});
    server.put_client_file("bin/old.vxtmp", "bad");
    write_file(target.path() / "bin/old.vxtmp", "previous");

    auto version = run();
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(read_file(target.path() / "bin/old.vxtmp"), "previous");
}

TEST_F(IncrementalUpdate, ASuccessfulRunLeavesNoTemporaryOfAListedFile) {
    // An earlier run cut short left a.dat's temporary; this one finds a.dat current.
    for (const bool another_file_fetched : {false, true}) {
        SCOPED_TRACE(another_file_fetched ? "another file fetched" : "nothing fetched");
        publish({{"bin/vxc.bin", "client"}, {"bin/data/a.dat", "aaa"}});
        write_file(target.path() / "bin/vxc.bin", another_file_fetched ? "old client" : "client");
        write_file(target.path() / "bin/data/a.dat", "aaa");
        write_file(target.path() / "bin/data/a.vxtmp", "a partial a.dat");
        write_file(target.path() / "bin/data/b.vxtmp", "no listed file's");

        auto version = run();
        ASSERT_TRUE(version.ok()) << version.error();
        EXPECT_FALSE(path_exists(target.path() / "bin/data/a.vxtmp"));
        EXPECT_EQ(read_file(target.path() / "bin/data/b.vxtmp"), "no listed file's");
        EXPECT_EQ(read_file(target.path() / "bin/vxc.bin"), "client");
    }
}

TEST_F(IncrementalUpdate, ATemporaryNameNeverDestroysAnotherListedFile) {
    // bin/a.dat would be fetched into bin/a.vxtmp, and bin/x into bin/x.vxtmp: both are listed.
    publish({{"bin/a.dat", "new a"},
             {"bin/a.vxtmp", "listed as is"},
             {"bin/vxc.bin", "client"},
             {"bin/x", "new x"},
             {"bin/x.vxtmp", "also listed"}});
    write_file(target.path() / "bin/a.vxtmp", "listed as is");
    write_file(target.path() / "bin/x.vxtmp", "also listed");

    auto version = run();
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(read_file(target.path() / "bin/a.dat"), "new a");
    EXPECT_EQ(read_file(target.path() / "bin/a.vxtmp"), "listed as is");
    EXPECT_EQ(read_file(target.path() / "bin/x"), "new x");
    EXPECT_EQ(read_file(target.path() / "bin/x.vxtmp"), "also listed");
    EXPECT_EQ(server.file_requests(),
              (std::vector<std::string>{"bin/a.dat", "bin/vxc.bin", "bin/x"}));
}

TEST_F(IncrementalUpdate, ModesLetTheClientStartAndNobodyElseWrite) {
    if (!test::kFilesHaveModes) GTEST_SKIP() << "files have no modes on Windows";
    publish({{"bin/vxc.bin", "client v2"},
             {"bin/tool", "#!/bin/sh\necho new tool\n"},
             {"bin/lib.so",
              "\x7F"
              "ELF and the rest"},
             {"bin/data.dat", "new data"},
             {"bin/shared.cfg", "new config"},
             {"bin/mine.cfg", "new private"}});
    // A client copied without its execute bits, a file others may write, one kept private.
    write_file(target.path() / "bin/vxc.bin", "client v1");
    test::set_mode(target.path() / "bin/vxc.bin", 0644);
    write_file(target.path() / "bin/shared.cfg", "old");
    test::set_mode(target.path() / "bin/shared.cfg", 06666);
    write_file(target.path() / "bin/mine.cfg", "old");
    test::set_mode(target.path() / "bin/mine.cfg", 0600);

    auto version = run();
    ASSERT_TRUE(version.ok()) << version.error();
    const std::pair<const char*, mode_t> expected[] = {
        {"bin/vxc.bin", 0755},  {"bin/tool", 0755},       {"bin/lib.so", 0755},
        {"bin/data.dat", 0644}, {"bin/shared.cfg", 0644}, {"bin/mine.cfg", 0600},
    };
    for (const auto& [path, mode] : expected)
        EXPECT_EQ(mode_of(target.path() / path), mode) << path;
}

TEST_F(IncrementalUpdate, ManifestFailuresCarryTheirPrefix) {
    server.put_status("/client/manifest.json", 500);
    auto failed = run();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(),
              "manifest HTTP: HTTP status server error (500 Internal Server "
              "Error) for url (" +
                  server.addresses().base_url + "/client/manifest.json)");

    server.put("/client/manifest.json", "{not json");
    failed = run();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "manifest json: error decoding response body");

    server.put("/client/manifest.json", R"({"version":"1","files":{}})");
    failed = run();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "manifest sem executável do cliente");
}

}  // namespace
}  // namespace velmor::update
