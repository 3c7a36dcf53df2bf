/*
 * Has libcurl parse the text into a URL handle and write it back out, with owners that free both
 * the handle and the text on each return.
 */
#include <curl/curl.h>

#include <memory>

#include "play/web_address.h"

namespace velmor::play {

namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

}  // namespace

Result<std::string> normalised_web_address(std::string_view text) {
    CurlUrl url(curl_url(), &curl_url_cleanup);
    if (!url) return fail("out of memory");
    // With no flags set, text without a scheme, such as "host", is refused and not guessed at.
    const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0);
    if (parsed != CURLUE_OK) {
        return fail("invalid URL " + std::string(text) + ": " + curl_url_strerror(parsed));
    }
    char* raw = nullptr;
    const CURLUcode written = curl_url_get(url.get(), CURLUPART_URL, &raw, 0);
    // Stays null when nothing was written, and then curl_free is not called.
    CurlText normalised(raw, &curl_free);
    if (written != CURLUE_OK)
        return fail(std::string("invalid URL: ") + curl_url_strerror(written));
    return std::string(normalised.get());
}

}  // namespace velmor::play
