#include "app/app_context.h"

#include <algorithm>

#include "shell/commands.h"

namespace velmor::app {

Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets) {
    const bool has_page = std::any_of(assets.begin(), assets.end(), [](const EmbeddedAsset& asset) {
        return asset.key == "/index.html";
    });
    if (!has_page) return fail("the asset table has no /index.html");

    AppContext context;
    context.identity = {
        .product_name = "VelmorOT Launcher",
        .version = "3.0.0",
        .identifier = "com.velmorot.launcher",
    };
    context.package = {
        .name = "velmor-launcher",
        .version = "3.0.0",
        .description =
            "VelmorOT Launcher (build VX-36.2): the client updates itself over HTTPS behind a "
            "proxying CDN, with TLS provided by the operating system (SChannel on Windows)",
        .authors = {},
    };
    context.windows.push_back({
        .label = "main",
        .title = "VelmorOT Launcher",
        .url = std::string(kInternalOrigin) + "/index.html",
        .width = 900,
        .height = 560,
        .resizable = false,
        .centered = true,
    });
    context.permissions.capabilities.push_back({
        .window = "main",
        .origin = std::string(kInternalOrigin),
        .commands = shell::launcher_command_names(),
        .events = true,
    });
    context.assets = assets;
    return context;
}

}  // namespace velmor::app
