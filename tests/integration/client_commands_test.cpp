/*
 * Runs the verify and repair commands against a local release server and checks their status, what
 * they print, what they log and what they change on disk. Each run writes to two fresh temporary
 * streams, one for results and one for progress and failures, which are read back once the command
 * returns. The fixture serves one release of three files, both as a package and as single files,
 * and most tests first install it with a repair, then damage the folder or the server. The server,
 * the game folder and the log last for the whole test, so request counts and log entries add up
 * over its runs.
 */
#include "app/client_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "base/minisign.h"
#include "base/utf8_path.h"
#include "support/fake_environment.h"
#include "support/recording_log.h"
#include "support/release_fixture.h"
#include "support/test_client.h"
#include "update/run_lock.h"

namespace velmor::app {
namespace {

using test::ReleaseServer;
using test::TempDir;

const std::string kClient = test::test_client_program();

// A stream the command writes, read back once it is done.
class Captured {
public:
    // The temporary file has no name to clean up; closing it through the deleter removes it.
    Captured() : m_file(std::tmpfile(), &std::fclose) {}
    [[nodiscard]] std::FILE* stream() const { return m_file.get(); }
    [[nodiscard]] std::string text() const {
        // Flushed and rewound before reading, as the stream was just used for writing. Reading
        // ends at the end of the file, so text() can be called again and returns the whole text
        // each time.
        std::fflush(stream());
        std::rewind(stream());
        std::string text;
        // Kept as an int so that EOF stays distinct from a byte of value 0xFF.
        for (int c = std::fgetc(stream()); c != EOF; c = std::fgetc(stream()))
            text += static_cast<char>(c);
        return text;
    }

private:
    std::unique_ptr<std::FILE, decltype(&std::fclose)> m_file;
};

// The public line of the tests' first release key.
std::string release_key() {
    const auto file = path_from_utf8(VELMOR_TEST_RELEASE_KEYS) / "first.pub";
    auto key = minisign::read_public_key(test::read_file(file));
    EXPECT_TRUE(key.ok()) << key.error();
    // A failed read has already been reported by EXPECT_TRUE; ASSERT_TRUE cannot be used in a
    // function that returns a value, so an empty key is returned instead.
    return key.ok() ? minisign::to_text(key.value()) : "";
}

// Every file under `folder` with its bytes: what a command that writes nothing leaves alike.
std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            // Keys are relative paths with forward slashes, and the map sorts them, so two
            // snapshots compare equal whatever order the folder was walked in. Empty folders leave
            // no trace in it.
            tree[entry.path().lexically_relative(folder).generic_string()] =
                test::read_file(entry.path());
        }
    }
    return tree;
}

// Serves version 2.5.0 before each test. The command finds its game folder through the
// LOCALAPPDATA value passed in run(), so the real user's folder is not touched.
class ClientCommands : public testing::Test {
protected:
    void SetUp() override {
        const std::map<std::string, std::string> files = {
            {"bin/vxc.bin", kClient}, {"bin/data.dat", "data"}, {"bin/maps/a.map", "map a"}};
        nlohmann::json manifest = test::make_manifest("2.5.0", files);
        std::vector<test::ZipEntry> entries;
        for (const auto& [path, content] : files)
            entries.push_back(test::file_entry(path, content, path == "bin/vxc.bin" ? 0755 : 0644));
        const std::string package = test::make_zip(entries);
        test::add_bootstrap(manifest, package);
        server.set_manifest(manifest);
        server.put_client_file("VelmorOT-Client.zip", package);
        // The single files are what a repair fetches when only some are damaged; the package
        // serves the first install.
        for (const auto& [path, content] : files)
            server.put_client_file(path, content);
    }

    // Runs the command with fresh streams; its status.
    int run(ClientCommand command, const ServerAddresses& addresses) {
        // Replaced on each run, so results and progress hold the text of the last command only.
        // The log is not replaced and keeps the entries of earlier runs, install() included.
        results = std::make_unique<Captured>();
        progress = std::make_unique<Captured>();
        const ProcessServices services{.log = log, .json_memory = {}};
        return run_client_command(
            command, addresses, services,
            test::environment_of({{"LOCALAPPDATA", utf8_of(temp.path() / "local")}}),
            {.results = results->stream(),
             .progress = progress->stream(),
             .lines = ProgressLines::Whole});
    }
    int run(ClientCommand command) { return run(command, server.addresses()); }

    // A repair of a missing client installs it. ASSERT_EQ leaves only this helper on failure, so
    // the calling test would still go on.
    void install() { ASSERT_EQ(run(ClientCommand::Repair), kClientDone) << progress->text(); }

    ReleaseServer server;
    TempDir temp;
    // Must match the folder the command derives from LOCALAPPDATA, which run() sets to "local"
    // under temp.
    std::filesystem::path game = temp.path() / "local" / "VelmorOT" / "game";
    std::shared_ptr<test::RecordingLog> log = std::make_shared<test::RecordingLog>();
    std::unique_ptr<Captured> results;
    std::unique_ptr<Captured> progress;
};

TEST_F(ClientCommands, VerifyOfACurrentClientSaysSoAndWritesNothing) {
    install();
    const auto before = tree_of(game);

    EXPECT_EQ(run(ClientCommand::Verify), kClientDone);
    EXPECT_EQ(results->text(), "versão 2.5.0: os 3 arquivos conferem\n");
    EXPECT_EQ(progress->text(), "verificando arquivos…\n");
    EXPECT_EQ(tree_of(game), before);
}

TEST_F(ClientCommands, VerifyNamesEveryChangedAndMissingFileAndFetchesNone) {
    install();
    test::write_file(game / "bin/data.dat", "damaged");
    std::filesystem::remove(game / "bin/maps/a.map");
    const auto before = tree_of(game);
    // The install has already made requests, so the check below compares against this count
    // instead of zero.
    const std::size_t fetched = server.file_requests().size();

    EXPECT_EQ(run(ClientCommand::Verify), kClientNotDone);
    // One line per file, then the summary: 2 of the 3 files are named, and the intact bin/vxc.bin
    // is not.
    EXPECT_EQ(results->text(),
              "difere: bin/data.dat\n"
              "falta: bin/maps/a.map\n"
              "versão 2.5.0: 2 de 3 arquivos não conferem\n");
    EXPECT_EQ(tree_of(game), before);
    EXPECT_EQ(server.file_requests().size(), fetched);
    const auto entries = log->entries();
    // Looks for each entry on its own, since the log also holds those of the install; their order
    // is not checked.
    for (const std::string entry :
         {"command line --verify started", "stage: verificando arquivos…",
          "--verify difere: bin/data.dat", "--verify falta: bin/maps/a.map",
          "command line --verify ended with 1: versão 2.5.0: 2 de 3 arquivos não conferem"}) {
        EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry;
    }
}

TEST_F(ClientCommands, VerifyWithoutAClientSaysItIsNotInstalledAndAsksNothing) {
    EXPECT_EQ(run(ClientCommand::Verify), kClientNotDone);
    EXPECT_EQ(results->text(), "");
    EXPECT_EQ(progress->text(),
              "verificação falhou: cliente não instalado em " + utf8_of(game) + "\n");
    // The missing client is noticed before the manifest is fetched, and the folder is not created
    // by looking for it.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(test::path_exists(game));
}

TEST_F(ClientCommands, VerifyWhileARunHoldsTheFolderSaysItIsBusy) {
    install();
    // Stays in scope until the test ends, so the folder is still held while the command runs.
    auto held = update::take_run_lock(game);
    ASSERT_TRUE(held.ok()) << held.error();

    EXPECT_EQ(run(ClientCommand::Verify), kClientNotDone);
    EXPECT_EQ(progress->text(),
              "verificação falhou: outra instalação ou atualização do jogo já está em andamento "
              "nesta pasta\n");
}

TEST_F(ClientCommands, ARepairPutsBackChangedAndMissingFilesWithoutStartingTheClient) {
    install();
    test::write_file(game / "bin/data.dat", "damaged");
    std::filesystem::remove(game / "bin/maps/a.map");
    // The version file is not one of the release's files: the repair writes it again, yet progress
    // counts only the two files fetched.
    std::filesystem::remove(game / "installed_version.txt");
    const std::size_t fetched = server.file_requests().size();

    EXPECT_EQ(run(ClientCommand::Repair), kClientDone);
    EXPECT_EQ(results->text(), "reparo concluído: versão 2.5.0\n");
    EXPECT_EQ(progress->text(),
              "verificando arquivos…\n"
              "arquivo 1 de 2\n"
              "arquivo 2 de 2\n"
              "arquivos atualizados: 2\n");
    EXPECT_EQ(test::read_file(game / "bin/data.dat"), "data");
    EXPECT_EQ(test::read_file(game / "bin/maps/a.map"), "map a");
    EXPECT_EQ(test::read_file(game / "installed_version.txt"), "2.5.0");
    // Two more requests, one per damaged file, so neither the intact client nor the whole package
    // was downloaded again.
    EXPECT_EQ(server.file_requests().size(), fetched + 2);
    EXPECT_FALSE(test::path_exists(game / "bin" / "started.txt"));
    EXPECT_EQ(run(ClientCommand::Verify), kClientDone);
}

TEST_F(ClientCommands, ARepairThatFailsOnAFileEndsWithOne) {
    install();
    test::write_file(game / "bin/data.dat", "damaged");
    server.put_status("/client/files/bin/data.dat", 404);

    // The manifest was fetched here and one file was not, so the status is the ordinary failure
    // and not kReleaseUnavailable.
    EXPECT_EQ(run(ClientCommand::Repair), kClientNotDone);
    EXPECT_EQ(results->text(), "");
    EXPECT_NE(progress->text().find("reparo falhou: bin/data.dat HTTP 404 Not Found\n"),
              std::string::npos)
        << progress->text();
}

// A release that cannot be fetched or trusted has a status of its own, whichever command asks.
TEST_F(ClientCommands, AReleaseNotFetchedOrRefusedEndsWithThree) {
    // Without an installed client, verify would stop before asking the server and end with
    // kClientNotDone.
    install();
    const ServerAddresses nowhere{
        .base_url = "https://127.0.0.1:" + std::to_string(test::unused_port()),
        .web_url = "",
        .ca_file = server.addresses().ca_file,
        .release_keys = {}};
    // A copy with one release key added, which makes the command require a valid signature; the
    // text served as the signature below is none.
    ServerAddresses trusting = server.addresses();
    trusting.release_keys.push_back(release_key());
    server.put("/client/manifest.json.minisig", "not a signature");

    struct Case {
        const char* what;
        ClientCommand command;
        ServerAddresses addresses;
        // Only the start is compared, because the rest comes from the network or signature error.
        std::string failure_start;
    };
    const Case cases[] = {
        {"verify, no server", ClientCommand::Verify, nowhere, "verificação falhou: manifest GET: "},
        {"repair, no server", ClientCommand::Repair, nowhere, "reparo falhou: manifest GET: "},
        {"verify, signature refused", ClientCommand::Verify, trusting,
         "verificação falhou: versão recusada: "},
        {"repair, signature refused", ClientCommand::Repair, trusting,
         "reparo falhou: versão recusada: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.command, c.addresses), kReleaseUnavailable) << c.what;
        EXPECT_TRUE(progress->text().find(c.failure_start) != std::string::npos)
            << c.what << ": " << progress->text();
        EXPECT_EQ(results->text(), "") << c.what;
    }

    // Set after the loop, because the signature cases need the manifest itself to be served. An
    // HTTP error must give the same status as no connection.
    server.put_status("/client/manifest.json", 503);
    EXPECT_EQ(run(ClientCommand::Verify), kReleaseUnavailable) << progress->text();
    EXPECT_NE(progress->text().find("verificação falhou: manifest HTTP: "), std::string::npos);
}

}  // namespace
}  // namespace velmor::app
