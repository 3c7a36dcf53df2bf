/*
 * Checks launch_web against a recording app that stands in for the desktop shell and notes the
 * windows created and shown. The first call creates the window, and a later call on the same app
 * shows it again. Failures from the shell and from the address share one message prefix.
 */
#include "play/browser_window.h"

#include <gtest/gtest.h>

#include "support/recording_app.h"

namespace velmor::play {
namespace {

TEST(LaunchWeb, OpensTheWindowOnceThenBringsItForward) {
    test::RecordingApp app;
    auto first = launch_web(app, "https://play.velmorot.example");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value(), "versão web aberta");
    const auto windows = app.windows();
    ASSERT_EQ(windows.size(), 1u);
    const auto& window = windows.front();
    EXPECT_EQ(window.label, "game-web");
    EXPECT_EQ(window.title, "VelmorOT");
    // The address gains the trailing slash of a normalised URL, so it differs from the text passed
    // in.
    EXPECT_EQ(window.url, "https://play.velmorot.example/");
    EXPECT_EQ(window.width, 1360);
    EXPECT_EQ(window.height, 800);
    EXPECT_TRUE(window.resizable);

    auto second = launch_web(app, "https://play.velmorot.example");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second.value(), "versão web aberta");
    EXPECT_EQ(app.windows().size(), 1u);
    // The first call shows its new window too, hence two entries for one window.
    EXPECT_EQ(app.shown(), (std::vector<std::string>{"game-web", "game-web"}));
}

TEST(LaunchWeb, ReportsTheShellsRefusalAndABadAddressWithItsPrefix) {
    test::RecordingApp refusing;
    refusing.fail_window_creation("a window with the label `game-web` already exists");
    auto refused = launch_web(refusing, "https://play.velmorot.example");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "falha ao abrir a versão web: a window with the label `game-web` already exists");

    test::RecordingApp app;
    // An empty text, one without a scheme and a scheme without a host must each fail before a
    // window is created.
    for (const char* address : {"", "not a url", "https://"}) {
        auto bad = launch_web(app, address);
        ASSERT_FALSE(bad.ok()) << address;
        EXPECT_TRUE(bad.error().starts_with("falha ao abrir a versão web: ")) << bad.error();
    }
    EXPECT_TRUE(app.windows().empty());
}

}  // namespace
}  // namespace velmor::play
