/*
 * Runs the self-test against a local release server and checks the JSON report it leaves in a
 * temporary folder. The base fixture publishes a launcher record, the file that record names and a
 * status answer; a test replaces what it wants to break, then starts a run and reads the report
 * back from disk. The download tests follow how far a failing run got by which report fields are
 * filled. The install tests add a published client and pass the target folder through an
 * environment variable.
 */
#include "selftest/selftest.h"

#include <gtest/gtest.h>

#include <map>

#include "base/sha256.h"
#include "base/utf8_path.h"
#include "support/fake_environment.h"
#include "support/raw_tls_server.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"

namespace velmor::selftest {
namespace {

using test::environment_of;

using test::ReleaseServer;
using test::TempDir;

// googletest builds a new fixture for each test, so server, folder and progress start fresh.
// Several runs inside one test share them, including files an earlier run left behind.
class Selftest : public testing::Test {
protected:
    void SetUp() override {
        // The size of 9 is the length of "launcher!" and the hash is computed from the same
        // constant, so record and file agree. The address has to be put together here because it
        // depends on the running server.
        server.put("/client/files/launcher.json",
                   R"({"version":"3.0.1","size":9,"hash":")" + sha256_hex(kLauncherFile) +
                       R"(","url":")" + server.addresses().base_url + R"(/dl/launcher.bin"})");
        server.put("/dl/launcher.bin", kLauncherFile);
        server.put("/login.php", R"({"playersonline":37})");
    }

    // Takes its result from the report on disk, not from a return value, so the report must be
    // complete when run_selftest returns. Text that is not JSON makes parse throw, which fails the
    // test. Without variables, the run sees an environment in which VELMOR_SELFTEST_DIR is not
    // set.
    nlohmann::json run(const std::string& mode, std::map<std::string, std::string> variables = {}) {
        run_selftest(progress, server.addresses(), {}, mode,
                     {temp.path(), environment_of(std::move(variables))});
        return nlohmann::json::parse(test::read_file(report_path()));
    }
    std::filesystem::path report_path() const {
        return temp.path() / "velmor-launcher-selftest.json";
    }
    std::filesystem::path staging_path() const { return temp.path() / "VelmorOT-client.staging"; }

    static constexpr const char* kLauncherFile = "launcher!";
    ReleaseServer server;
    TempDir temp;
    test::RecordingProgress progress;
};

// Compares raw text rather than parsed JSON, so key order, the two-space indent and the missing
// final newline are part of what is checked.
TEST_F(Selftest, DownloadReportHasTheExactLayout) {
    run("download");
    const std::string hash = sha256_hex(kLauncherFile);
    // The path goes through dump() so that characters such as backslashes are escaped as in the
    // report. The record carries no server name, which shows as "?", and launcher_info holds just
    // the first 12 digits of the hash while download holds it whole.
    const std::string expected =
        "{\n"
        "  \"download\": {\n"
        "    \"bytes\": 9,\n"
        "    \"error\": null,\n"
        "    \"expected_hash\": \"" +
        hash +
        "\",\n"
        "    \"file\": " +
        nlohmann::json(utf8_of(staging_path())).dump() +
        ",\n"
        "    \"got_hash\": \"" +
        hash +
        "\",\n"
        "    \"hash_match\": true,\n"
        "    \"ok\": true\n"
        "  },\n"
        "  \"launcher_info\": {\n"
        "    \"error\": null,\n"
        "    \"hash\": \"" +
        hash.substr(0, 12) +
        "\",\n"
        "    \"ok\": true,\n"
        "    \"server\": \"?\",\n"
        "    \"size\": 9,\n"
        "    \"version\": \"3.0.1\"\n"
        "  },\n"
        "  \"status\": {\n"
        "    \"error\": null,\n"
        "    \"ok\": true,\n"
        "    \"players_online\": 37\n"
        "  }\n"
        "}";
    EXPECT_EQ(test::read_file(report_path()), expected);
    EXPECT_EQ(test::read_file(staging_path()), kLauncherFile);
    // A download run sends nothing to the progress listener; its result is in the report alone.
    EXPECT_TRUE(progress.lines().empty());
}

// A mode that is not spelled exactly adds no section of its own and is no error: the launcher
// record and the status are still checked.
TEST_F(Selftest, ModesAreCaseSensitive) {
    for (const std::string mode : {"Download", "", "INSTALL"}) {
        const nlohmann::json report = run(mode);
        EXPECT_FALSE(report.contains("download")) << mode;
        EXPECT_FALSE(report.contains("install")) << mode;
        EXPECT_TRUE(report.contains("launcher_info"));
        EXPECT_TRUE(report.contains("status"));
    }
}

TEST_F(Selftest, UpperCaseHashStillMatches) {
    std::string upper = sha256_hex(kLauncherFile);
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    server.put("/client/files/launcher.json", R"({"hash":")" + upper + R"(","url":")" +
                                                  server.addresses().base_url +
                                                  R"(/dl/launcher.bin"})");
    const nlohmann::json download = run("download")["download"];
    EXPECT_EQ(download["ok"], true);
    // The report gives the expected hash in lower case even though the record had it in upper
    // case. This record also has no size or version, and the download succeeds without them.
    EXPECT_EQ(download["expected_hash"], sha256_hex(kLauncherFile));
}

TEST_F(Selftest, DownloadAddressIsReadAsAUrlParserReadsIt) {
    // A space and a non-ASCII letter are percent-encoded on the way out, not refused.
    server.put("/dl/launcher ção.bin", kLauncherFile);
    server.put("/client/files/launcher.json", R"({"hash":")" + sha256_hex(kLauncherFile) +
                                                  R"(","url":")" + server.addresses().base_url +
                                                  R"(/dl/launcher ção.bin"})");
    const nlohmann::json download = run("download")["download"];
    EXPECT_EQ(download["ok"], true) << download.dump();
    // The server records the decoded path, so equality shows that the encoding survived the round
    // trip. It also shows that the file is the last thing a download run requests.
    EXPECT_EQ(server.requests().back(), "/dl/launcher ção.bin");
}

TEST_F(Selftest, DownloadFailuresKeepWhatWasSetBefore) {
    const std::string base = server.addresses().base_url;
    struct Case {
        std::string record;
        std::string error;
        std::uint64_t bytes;
        // Together with got_hash_set this tells how far the run came: the staging path is filled
        // in before the request is sent, the computed hash after the whole body has arrived.
        bool file_set;
        bool got_hash_set;
    };
    // With no hash in the record, all 9 bytes are fetched and hashed before the comparison fails.
    // An empty address stops earlier, before the staging path is set, while "nonsense" fails when
    // the request is built, with the path already in the report.
    const Case cases[] = {
        {R"({"url":")" + base + R"(/dl/launcher.bin"})", "hash NAO confere", 9, true, true},
        {R"({"hash":"ab"})", "url vazia", 0, false, false},
        {R"({"hash":"ab","url":")" + base + R"(/dl/missing"})", "HTTP 404 Not Found", 0, true,
         false},
        {R"({"hash":"ab","url":"nonsense"})", "GET: builder error", 0, true, false},
        {"<html>", "launcher.json falhou: json: error decoding response body", 0, false, false},
    };
    server.put_status("/dl/missing", 404);
    for (const Case& c : cases) {
        server.put("/client/files/launcher.json", c.record);
        const nlohmann::json download = run("download")["download"];
        EXPECT_EQ(download["error"], c.error) << c.record;
        EXPECT_EQ(download["bytes"], c.bytes) << c.record;
        EXPECT_EQ(download["file"] != "", c.file_set) << c.record;
        EXPECT_EQ(download["got_hash"] != "", c.got_hash_set) << c.record;
        EXPECT_EQ(download["ok"], false);
        EXPECT_EQ(download["hash_match"], false);
    }
}

TEST_F(Selftest, UnreachableServerIsRecordedNotFatal) {
    // Nothing listens on this port, so the connection itself fails. The test calls run_selftest
    // directly because run() would use the addresses of the working server.
    const ServerAddresses nowhere{"https://127.0.0.1:" + std::to_string(test::unused_port()), "",
                                  test::cert_path("ca.pem")};
    run_selftest(progress, nowhere, {}, "download", {temp.path(), environment_of({})});
    const nlohmann::json report = nlohmann::json::parse(test::read_file(report_path()));
    const std::string launcher_error = report["launcher_info"]["error"];
    EXPECT_TRUE(launcher_error.starts_with("error sending request for url (")) << launcher_error;
    EXPECT_EQ(report["status"]["ok"], false);
    EXPECT_EQ(report["download"]["error"], "launcher.json falhou: " + launcher_error);
    EXPECT_EQ(report["download"]["expected_hash"], "");
    EXPECT_EQ(report["download"]["file"], "");
}

// The answer promises 1000 bytes and delivers 400. The report keeps bytes at 0, as the count is
// set for a finished transfer, while the 400 bytes stay in the staging file.
TEST_F(Selftest, BrokenTransferLeavesBytesAtZeroAndAPartialStagingFile) {
    test::RawTlsServer breaking([](test::RawConnection& connection) {
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(400, 'x'));
    });
    server.put("/client/files/launcher.json",
               R"({"hash":"ab","url":")" + breaking.base_url() + R"(/f"})");
    const nlohmann::json download = run("download")["download"];
    EXPECT_EQ(download["error"], "stream: request or response body error");
    EXPECT_EQ(download["bytes"], 0);
    EXPECT_EQ(test::read_file(staging_path()), std::string(400, 'x'));
}

class SelftestInstall : public Selftest {
protected:
    void publish(const std::map<std::string, std::string>& files) {
        nlohmann::json manifest = test::make_manifest("7.1", files);
        std::vector<test::ZipEntry> entries;
        for (const auto& [path, content] : files)
            entries.push_back(test::file_entry(path, content));
        const std::string package = test::make_zip(entries);
        // The package has to be added to the manifest before the manifest is served. Package and
        // single files are both offered, so a run can install from the one or update from the
        // others.
        test::add_bootstrap(manifest, package);
        server.set_manifest(manifest);
        server.put_client_file("VelmorOT-Client.zip", package);
        for (const auto& [path, content] : files)
            server.put_client_file(path, content);
    }
};

TEST_F(SelftestInstall, DirectoryProblemsAreRecorded) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::string error;
    };
    // The byte 0xFF cannot occur in UTF-8, so the third value is unreadable as text, and the
    // message shows it escaped.
    const Case cases[] = {
        {{}, "environment variable not found"},
        {{{"VELMOR_SELFTEST_DIR", "relative/dir"}}, "pasta de teste deve ser absoluta"},
        {{{"VELMOR_SELFTEST_DIR", "/tmp/\xFF"}},
         "environment variable was not valid unicode: \"/tmp/\\xFF\""},
    };
    for (const Case& c : cases) {
        const nlohmann::json install = run("install", c.variables)["install"];
        // Comparing the whole object also proves that a failed install reports no version.
        EXPECT_EQ(install, nlohmann::json({{"error", c.error}, {"ok", false}}));
    }
    EXPECT_FALSE(test::path_exists("relative"));
}

TEST_F(SelftestInstall, EmptyDirectoryIsInstalledThenUpdated) {
    publish({{"bin/vxc.bin", "client"}, {"bin/data.dat", "data"}});
    // Neither "fresh" nor "client" exists yet, so the install has to create both levels.
    const std::filesystem::path target = temp.path() / "fresh" / "client";
    const nlohmann::json install =
        run("install", {{"VELMOR_SELFTEST_DIR", target.string()}})["install"];
    EXPECT_EQ(install, nlohmann::json({{"ok", true}, {"version", "7.1"}}));
    EXPECT_EQ(test::read_file(target / "bin" / "vxc.bin"), "client");
    EXPECT_FALSE(test::path_exists(target / "installed_version.txt"));
    const auto requests = server.requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "/client/files/VelmorOT-Client.zip"),
              requests.end());
}

TEST_F(SelftestInstall, InstalledDirectoryIsOnlyUpdatedAndSwept) {
    publish({{"bin/vxc.bin", "client v2"}, {"bin/data.dat", "data"}});
    const std::filesystem::path target = temp.path() / "c";
    // "client v1" and "client v2" have the same length, so a comparison by size would miss the
    // change; the content has to be compared.
    test::write_file(target / "bin" / "vxc.bin", "client v1");
    test::write_file(target / "bin" / "data.dat", "data");
    // What a killed bootstrap leaves.
    test::write_file(target / "_bootstrap.zip.tmp", "half a package");
    test::write_file(target / "bin" / ".vxextract-q7W8e9", "half an entry");
    const nlohmann::json install =
        run("install", {{"VELMOR_SELFTEST_DIR", target.string()}})["install"];
    EXPECT_EQ(install["ok"], true);
    // The launcher record, then only the file that changed: no bootstrap package.
    EXPECT_EQ(server.file_requests(), (std::vector<std::string>{"launcher.json", "bin/vxc.bin"}));
    EXPECT_EQ(test::read_file(target / "bin" / "vxc.bin"), "client v2");
    EXPECT_FALSE(test::path_exists(target / "_bootstrap.zip.tmp"));
    EXPECT_FALSE(test::path_exists(target / "bin" / ".vxextract-q7W8e9"));
}

TEST_F(Selftest, ASecondRunReplacesTheReport) {
    // The old report is longer than the new one. Overwriting without truncation would leave 5000
    // bytes, and trailing spaces would still parse as JSON, so the size is checked.
    test::write_file(report_path(), std::string(5000, ' '));
    run("");
    EXPECT_LT(test::read_file(report_path()).size(), 1000u);
    // Replaced in one step: nothing else is left in the folder.
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{report_path()});
}

}  // namespace
}  // namespace velmor::selftest
