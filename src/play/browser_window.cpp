#include "play/browser_window.h"

#include "play/web_address.h"

namespace velmor::play {

namespace {

constexpr std::string_view kLabel = "game-web";
constexpr std::string_view kOpened = "versão web aberta";

}  // namespace

Result<std::string> launch_web(WindowHost& windows, std::string_view web_url) {
    // Shown as the player left it: neither reloaded nor navigated.
    if (windows.show_window(kLabel)) return std::string(kOpened);

    auto url = normalised_web_address(web_url);
    if (!url) return fail("falha ao abrir a versão web: " + url.error());

    auto created = windows.create_window({
        .label = std::string(kLabel),
        .title = "VelmorOT",
        .url = std::move(url.value()),
        .width = 1360,
        .height = 800,
        .resizable = true,
        .centered = false,
    });
    if (!created) return fail("falha ao abrir a versão web: " + created.error());
    return std::string(kOpened);
}

}  // namespace velmor::play
