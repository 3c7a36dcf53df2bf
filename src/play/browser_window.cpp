#include "play/browser_window.h"

#include <curl/curl.h>

#include <memory>

namespace velmor::play {

namespace {

constexpr std::string_view kLabel = "game-web";
constexpr std::string_view kOpened = "versão web aberta";

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

// The address in normalised form ("https://host" becomes "https://host/").
Result<std::string> parse_url(std::string_view text) {
    CurlUrl url(curl_url(), &curl_url_cleanup);
    if (!url) return fail("out of memory");
    const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0);
    if (parsed != CURLUE_OK) {
        return fail("invalid URL " + std::string(text) + ": " + curl_url_strerror(parsed));
    }
    char* raw = nullptr;
    const CURLUcode written = curl_url_get(url.get(), CURLUPART_URL, &raw, 0);
    CurlText normalised(raw, &curl_free);
    if (written != CURLUE_OK)
        return fail(std::string("invalid URL: ") + curl_url_strerror(written));
    return std::string(normalised.get());
}

}  // namespace

Result<std::string> launch_web(WindowHost& windows, std::string_view web_url) {
    // Shown as the player left it: neither reloaded nor navigated.
    if (windows.show_window(kLabel)) return std::string(kOpened);

    auto url = parse_url(web_url);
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
