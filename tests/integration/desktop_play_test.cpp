#include "play/desktop_play.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/utf8_path.h"
#include "support/operation_process.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "support/system_texts.h"
#include "support/test_client.h"
#include "update/run_lock.h"

namespace velmor::play {
namespace {

using test::ReleaseServer;
using test::TempDir;

// A client that proves it ran, and where: it writes its working directory next to itself.
const std::string kClient = test::test_client_program();

// Polls for about four seconds (200 waits of 20 ms) and returns as soon as the path exists. The
// client runs on its own, so its file may appear after desktop_play_in has returned.
bool wait_for(const std::filesystem::path& path) {
    for (int i = 0; i < 200 && !test::path_exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return test::path_exists(path);
}

class DesktopPlay : public testing::Test {
protected:
    // Offers the same contents twice: zipped for the first install, and as single files for
    // updates. The package is built before the manifest is served because the manifest's bootstrap
    // part is made from it.
    void publish(const std::string& client, mode_t client_mode = 0755) {
        const std::map<std::string, std::string> files = {{"bin/vxc.bin", client},
                                                          {"bin/data.dat", "data"}};
        nlohmann::json manifest = test::make_manifest("2.5.0", files);
        const std::string package =
            test::make_zip({test::file_entry("bin/vxc.bin", client, client_mode),
                            test::file_entry("bin/data.dat", "data")});
        test::add_bootstrap(manifest, package);
        server.set_manifest(manifest);
        server.put_client_file("VelmorOT-Client.zip", package);
        for (const auto& [path, content] : files)
            server.put_client_file(path, content);
    }
    std::vector<std::string> stages() const { return progress->stages(); }

    ReleaseServer server;
    TempDir temp;
    // Initialized from `temp`, so it must stay declared after it. Neither folder exists yet: the
    // run has to create both.
    std::filesystem::path game = temp.path() / "VelmorOT" / "game";
    // Held by pointer so that a test can swap in an empty recorder between two runs.
    std::unique_ptr<test::RecordingProgress> progress = std::make_unique<test::RecordingProgress>();
};

TEST_F(DesktopPlay, InstallsIntoAnEmptyDirectoryAndStartsTheClientInBin) {
    publish(kClient);
    auto result = desktop_play_in(*progress, server.addresses(), {}, game);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "cliente desktop iniciado");

    const std::vector<std::string> expected = {"baixando pacote inicial…", "extraindo pacote…",
                                               "verificando arquivos…", "já atualizado.",
                                               "iniciando o jogo…"};
    EXPECT_EQ(stages(), expected);
    EXPECT_EQ(test::read_file(game / "installed_version.txt"), "2.5.0");
    ASSERT_TRUE(wait_for(game / "bin" / "started.txt"));
    EXPECT_EQ(test::read_file(game / "bin" / "started.txt"),
              test::test_client_report(game / "bin"));
}

TEST_F(DesktopPlay, ACurrentClientIsOnlyCheckedAndStarted) {
    publish(kClient);
    ASSERT_TRUE(desktop_play_in(*progress, server.addresses(), {}, game).ok());
    test::write_file(game / "installed_version.txt", "old");
    progress = std::make_unique<test::RecordingProgress>();

    ASSERT_TRUE(desktop_play_in(*progress, server.addresses(), {}, game).ok());
    const std::vector<std::string> expected = {"verificando arquivos…", "já atualizado.",
                                               "iniciando o jogo…"};
    EXPECT_EQ(stages(), expected);
    EXPECT_EQ(test::read_file(game / "installed_version.txt"), "2.5.0");
}

TEST_F(DesktopPlay, AClientTheSystemCannotStartFailsAfterTheStage) {
    publish("this is not a program");
    auto result = desktop_play_in(*progress, server.addresses(), {}, game);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "falha ao lançar o cliente: " + test::not_a_program_text());
    EXPECT_EQ(stages().back(), "iniciando o jogo…");
}

TEST_F(DesktopPlay, ABlockedGameDirectoryFailsBeforeAnyRequest) {
    publish(kClient);
    test::write_file(temp.path() / "VelmorOT", "a file in the way");
    auto result = desktop_play_in(*progress, server.addresses(), {}, game);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "criar dir: " + test::not_a_folder_text());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(progress->lines().empty());
}

TEST_F(DesktopPlay, AFailedUpdateWritesNoVersion) {
    publish(kClient);
    ASSERT_TRUE(desktop_play_in(*progress, server.addresses(), {}, game).ok());
    std::filesystem::remove(game / "installed_version.txt");
    // The installed client is there; the update itself fails on a changed file.
    test::write_file(game / "bin/data.dat", "changed on disk");
    server.put_status("/client/files/bin/data.dat", 404);

    auto result = desktop_play_in(*progress, server.addresses(), {}, game);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "bin/data.dat HTTP 404 Not Found");
    EXPECT_FALSE(test::path_exists(game / "installed_version.txt"));
}

TEST_F(DesktopPlay, ASecondRunOnTheSameDirectoryIsRefusedAndTouchesNothing) {
    publish(kClient);
    std::filesystem::create_directories(game);
    auto first = update::take_run_lock(game);
    ASSERT_TRUE(first.ok()) << first.error();

    auto second = desktop_play_in(*progress, server.addresses(), {}, game);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(),
              "outra instalação ou atualização do jogo já está em andamento nesta pasta");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(progress->lines().empty());
    EXPECT_FALSE(test::path_exists(game / "bin"));
}

TEST_F(DesktopPlay, TheLockEndsWithTheRunAndWithItsProcess) {
    publish(kClient);
    ASSERT_TRUE(desktop_play_in(*progress, server.addresses(), {}, game).ok());
    EXPECT_TRUE(update::take_run_lock(game).ok());

    // A process killed while it holds the lock leaves it free.
    const test::OperationRun holder =
        test::run_operation({"hold-lock", utf8_of(game)}, std::chrono::seconds(3));
    ASSERT_EQ(holder.outcome, "ok");
    ASSERT_TRUE(holder.killed);
    EXPECT_TRUE(desktop_play_in(*progress, server.addresses(), {}, game).ok());
}

// A bootstrap killed after bin/vxc.bin was extracted sends the next run down the update path,
// which extracts nothing: the success of that run clears what the killed one left.
TEST_F(DesktopPlay, ASuccessfulPlaySweepsWhatKilledRunsLeft) {
    publish(kClient);
    ASSERT_TRUE(desktop_play_in(*progress, server.addresses(), {}, game).ok());
    test::write_file(game / "_bootstrap.zip.tmp", "half a package");
    test::write_file(game / "bin/.vxextract-a1B2c3", "half an entry");
    test::write_file(game / "bin/data/.vxextract-Zz9Yy8", "half another");
    test::write_file(game / "bin/.vxextract-notes.txt", "the player's own");

    ASSERT_TRUE(desktop_play_in(*progress, server.addresses(), {}, game).ok());
    EXPECT_FALSE(test::path_exists(game / "_bootstrap.zip.tmp"));
    EXPECT_FALSE(test::path_exists(game / "bin/.vxextract-a1B2c3"));
    EXPECT_FALSE(test::path_exists(game / "bin/data/.vxextract-Zz9Yy8"));
    EXPECT_EQ(test::read_file(game / "bin/.vxextract-notes.txt"), "the player's own");
}

}  // namespace
}  // namespace velmor::play
