#include <gtest/gtest.h>

#include <algorithm>

#include "app/embedded_assets.h"
#include "app/launcher_config.h"
#include "support/fake_environment.h"

namespace velmor::app {
namespace {

TEST(AppContext, OpensOneFixedMainWindowOnTheLauncherPage) {
    auto context = build_app_context(embedded_assets(), test::environment_of({}));
    ASSERT_TRUE(context.ok()) << context.error();
    ASSERT_EQ(context->windows.size(), 1u);
    const auto& main = context->windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "VelmorOT Launcher");
    EXPECT_EQ(main.width, 900);
    EXPECT_EQ(main.height, 560);
    EXPECT_FALSE(main.resizable);
    EXPECT_TRUE(main.centered);
    EXPECT_EQ(shell::origin_of(main.url), shell::kInternalOrigin);
}

TEST(AppContext, CarriesThePngIconAndTheClientsProxyRoute) {
    auto context = build_app_context(
        embedded_assets(), test::environment_of({{"HTTPS_PROXY", "http://proxy.lan:3128"}}));
    ASSERT_TRUE(context.ok()) << context.error();
    const unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GT(context->window_icon.size(), sizeof png_signature);
    EXPECT_TRUE(std::equal(std::begin(png_signature), std::end(png_signature),
                           context->window_icon.begin()));
    EXPECT_EQ(context->web_proxy.mode, WebProxySettings::Mode::Custom);
    EXPECT_EQ(context->web_proxy.scheme_proxies.front().second, "http://proxy.lan:3128");
}

TEST(AppContext, RefusesATableWithoutTheLauncherPage) {
    EXPECT_FALSE(build_app_context({}, test::environment_of({})).ok());
}

TEST(Permissions, GrantOnlyTheInternalPagesOfTheMainWindow) {
    auto context = build_app_context(embedded_assets(), test::environment_of({}));
    ASSERT_TRUE(context.ok()) << context.error();
    const shell::Permissions& permissions = context->permissions;
    const std::string internal(shell::kInternalOrigin);

    EXPECT_TRUE(permissions.may_call("main", internal, "fetch_launcher_info"));
    EXPECT_TRUE(permissions.may_call("main", internal, "launch_web"));
    EXPECT_TRUE(permissions.may_listen("main", internal));

    struct Case {
        const char* window;
        const char* origin;
    };
    const Case refused[] = {
        {"game-web", "https://play.velmorot.example"},
        {"game-web", "velmor://localhost"},  // an outside window that loaded our origin
        {"main", "https://play.velmorot.example"},
        {"main", "velmor://localhost.evil"},
        {"main", ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.window) + " " + c.origin);
        EXPECT_FALSE(permissions.may_call(c.window, c.origin, "launch_web"));
        EXPECT_FALSE(permissions.may_listen(c.window, c.origin));
    }
    EXPECT_FALSE(permissions.may_call("main", internal, "Launch_Web"));
    EXPECT_TRUE(permissions.grants_window("main"));
    EXPECT_FALSE(permissions.grants_window("game-web"));
}

TEST(Permissions, OriginIsSchemeAndAuthority) {
    struct Case {
        const char* uri;
        const char* origin;
    };
    const Case cases[] = {
        {"velmor://localhost/index.html", "velmor://localhost"},
        {"VELMOR://localhost/", "velmor://localhost"},
        {"https://play.example:8443/a?b#c", "https://play.example:8443"},
        {"https://play.example?x", "https://play.example"},
        {"velmor://localhost@evil.example/", "velmor://localhost@evil.example"},
        {"about:blank", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::origin_of(c.uri), c.origin) << c.uri;
}

}  // namespace
}  // namespace velmor::app
