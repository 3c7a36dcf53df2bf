#include "app/start_up_lines.h"

#include "base/minisign.h"
#include "net/http_log.h"
#include "net/no_proxy.h"
#include "net/proxy.h"

namespace velmor::app {

namespace {

// The host of a URL ("h" of "https://u@h:1/p", "::1" of "https://[::1]/"), as NO_PROXY names it.
std::string_view host_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos) url.remove_prefix(scheme_end + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    if (url.starts_with('[')) return url.substr(1, url.find(']') - 1);
    return url.substr(0, url.find(':'));
}

// A proxy text as far as its port: scheme and host, never the user and password before them.
std::string proxy_for_log(std::string_view proxy) {
    const auto scheme_end = proxy.find("://");
    const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    std::string_view rest = proxy.substr(authority);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string text(proxy.substr(0, authority));
    text += rest;
    return text;
}

std::string route_line(std::string_view base_url, const EnvironmentLookup& environment) {
    const net::ProxyChoice choice = net::choose_proxy(environment, base_url);
    if (choice.proxy.empty()) return "route to the update server: direct";
    if (net::exempt_from_proxy(choice.no_proxy, host_of(base_url))) {
        return "route to the update server: direct (NO_PROXY)";
    }
    std::string line = "route to the update server: proxy ";
    line += proxy_for_log(choice.proxy);
    return line;
}

std::string keys_line(std::span<const std::string_view> release_keys) {
    if (release_keys.empty())
        return "release keys: none (manifests are used as the server sends them)";
    std::string line = "release keys:";
    for (const std::string_view key : release_keys) {
        const auto read = minisign::read_public_key(key);
        line += ' ';
        line += read ? minisign::key_id_text(read->id) : "(unreadable key)";
    }
    return line;
}

}  // namespace

std::vector<std::string> start_up_lines(std::string_view base_url,
                                        std::span<const std::string_view> release_keys,
                                        const EnvironmentLookup& environment) {
    std::string server = "update server: ";
    server += net::url_for_log(base_url);
    return {
        std::move(server),
        route_line(base_url, environment),
        keys_line(release_keys),
    };
}

}  // namespace velmor::app
