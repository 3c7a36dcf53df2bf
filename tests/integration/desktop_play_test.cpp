#include "play/desktop_play.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/recording_progress.h"
#include "support/release_fixture.h"

namespace velmor::play {
namespace {

using test::ReleaseServer;
using test::TempDir;

// A client that proves it ran, and where: it writes its working directory next to itself.
const std::string kClientScript = "#!/bin/sh\npwd > started.txt\n";

bool wait_for(const std::filesystem::path& path) {
    for (int i = 0; i < 200 && !test::path_exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return test::path_exists(path);
}

class DesktopPlay : public testing::Test {
protected:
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
    std::filesystem::path game = temp.path() / "VelmorOT" / "game";
    std::unique_ptr<test::RecordingProgress> progress = std::make_unique<test::RecordingProgress>();
};

TEST_F(DesktopPlay, InstallsIntoAnEmptyDirectoryAndStartsTheClientInBin) {
    publish(kClientScript);
    auto result = desktop_play_in(*progress, server.endpoints(), game);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "cliente desktop iniciado");

    const std::vector<std::string> expected = {"baixando pacote inicial…", "extraindo pacote…",
                                               "verificando arquivos…", "já atualizado.",
                                               "iniciando o jogo…"};
    EXPECT_EQ(stages(), expected);
    EXPECT_EQ(test::read_file(game / "installed_version.txt"), "2.5.0");
    ASSERT_TRUE(wait_for(game / "bin" / "started.txt"));
    EXPECT_EQ(test::read_file(game / "bin" / "started.txt"),
              std::filesystem::canonical(game / "bin").string() + "\n");
}

TEST_F(DesktopPlay, ACurrentClientIsOnlyCheckedAndStarted) {
    publish(kClientScript);
    ASSERT_TRUE(desktop_play_in(*progress, server.endpoints(), game).ok());
    test::write_file(game / "installed_version.txt", "old");
    progress = std::make_unique<test::RecordingProgress>();

    ASSERT_TRUE(desktop_play_in(*progress, server.endpoints(), game).ok());
    const std::vector<std::string> expected = {"verificando arquivos…", "já atualizado.",
                                               "iniciando o jogo…"};
    EXPECT_EQ(stages(), expected);
    EXPECT_EQ(test::read_file(game / "installed_version.txt"), "2.5.0");
}

TEST_F(DesktopPlay, AClientTheSystemCannotStartFailsAfterTheStage) {
    publish("this is not a program");
    auto result = desktop_play_in(*progress, server.endpoints(), game);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "falha ao lançar o cliente: Exec format error");
    EXPECT_EQ(stages().back(), "iniciando o jogo…");
}

TEST_F(DesktopPlay, ABlockedGameDirectoryFailsBeforeAnyRequest) {
    publish(kClientScript);
    test::write_file(temp.path() / "VelmorOT", "a file in the way");
    auto result = desktop_play_in(*progress, server.endpoints(), game);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("criar dir: ")) << result.error();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(progress->lines().empty());
}

TEST_F(DesktopPlay, AFailedUpdateWritesNoVersion) {
    publish(kClientScript);
    server.put_status("/client/files/VelmorOT-Client.zip", 404);
    auto result = desktop_play_in(*progress, server.endpoints(), game);
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(test::path_exists(game / "installed_version.txt"));
}

}  // namespace
}  // namespace velmor::play
