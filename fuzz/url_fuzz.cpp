// URLs built from outside text: normalised_url (the self-test's download address comes from
// the server), update::client_file_url (a manifest path after the base URL) and a redirect's
// Location as the WinHTTP side follows it (net::resolve_location, net::refused_redirect).

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "net/redirect_rules.h"
#include "base/whatwg_url.h"
#include "support.h"
#include "update/release/client_file_url.h"

namespace {

using velmor::fuzz::check;

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

// Update server base URLs, and the scheme and host that text after them must never change.
struct Base {
    std::string_view url;
    std::string_view origin;
};
constexpr std::array<Base, 2> kBases = {{
    {"https://update.velmorot.example", "https://update.velmorot.example/"},
    {"http://127.0.0.1:8443/mirror", "http://127.0.0.1:8443/"},
}};

bool is_plain_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;
}

bool all_plain(std::string_view text) {
    for (char c : text) {
        if (!is_plain_byte(c)) return false;
    }
    return true;
}

// What follows the host of an http(s) URL, as a URL parser splits it: past the scheme and its
// slashes, "/", "?" or "#" end the host. Nothing for other text.
std::string_view after_authority(std::string_view url) {
    for (std::string_view scheme : {"http:", "https:"}) {
        if (!velmor::iequals_ascii(url.substr(0, scheme.size()), scheme)) continue;
        const std::size_t end = url.find_first_of("/?#", url.find_first_not_of('/', scheme.size()));
        return end == std::string_view::npos ? std::string_view{} : url.substr(end);
    }
    return {};
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
    const CurlText owned(text, &curl_free);
    return std::string(text);
}

// libcurl takes the URL as it is: it parses, and its path and query are ours unchanged.
void check_curl_takes(const std::string& url) {
    const CurlUrl parsed(curl_url(), &curl_url_cleanup);
    check(parsed != nullptr, "curl_url");
    check(curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK,
          "libcurl parses the normalised URL");
    const std::string_view tail = after_authority(url);
    const std::size_t query = tail.find('?');
    check(url_part(parsed.get(), CURLUPART_PATH) == tail.substr(0, query),
          "libcurl reads our path unchanged");
    const std::string ours(query == std::string_view::npos ? "" : tail.substr(query + 1));
    check(url_part(parsed.get(), CURLUPART_QUERY).value_or("") == ours,
          "libcurl reads our query unchanged");
}

void check_normalised(const std::string& url) {
    check(velmor::normalised_url(url) == url, "normalising twice changes nothing");
    check(all_plain(after_authority(url)), "no space, control or non-ASCII byte after the host");
    check(after_authority(url).find('#') == std::string_view::npos, "the fragment is dropped");
}

// A Location from the server that answered `base`: the next URL is in the sent form, http(s) or
// refused, never down from https; one without a scheme or "//" stays on the base's server.
void check_redirect(const Base& base, std::string_view location) {
    const std::string answered = std::string(base.url) + "/files/a.bin?x=1";
    const std::string next = velmor::net::resolve_location(answered, location);
    check_normalised(next);
    if (const auto refused = velmor::net::refused_redirect(answered, next)) {
        check(*refused == "Unsupported protocol: redirect to " +
                              velmor::to_lower_ascii(next.substr(0, next.find(':'))) + " refused",
              "a redirect is refused naming its scheme");
    } else {
        check(next.starts_with("https://") ||
                  (!base.url.starts_with("https://") && next.starts_with("http://")),
              "a redirect followed goes to http(s), never down from https");
    }
    const std::size_t scheme_end = location.find("://");
    const bool has_scheme =
        scheme_end != std::string_view::npos && scheme_end < location.find_first_of("/?#");
    if (!has_scheme && !location.starts_with("//")) {
        check(next.starts_with(base.origin), "a relative Location stays on the server");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Any text, as a server's record could give it.
    check_normalised(velmor::normalised_url(text));

    // The text after a known good http(s) base: all of it must reach libcurl clean.
    for (const Base& base : kBases) {
        const std::string url = velmor::normalised_url(std::string(base.url) + "/" + text);
        check_normalised(url);
        check(url.starts_with(base.origin), "text after the base never changes the host");
        check(all_plain(url), "no space, control or non-ASCII byte anywhere");
        check_curl_takes(url);

        const std::string file_url = velmor::update::client_file_url(base.url, text);
        check_normalised(file_url);
        check(file_url.starts_with(base.origin), "a client file stays on the update server");
        check(all_plain(file_url), "client file URLs have no space, control or non-ASCII byte");
        check_curl_takes(file_url);

        check_redirect(base, text);
    }
    return 0;
}
