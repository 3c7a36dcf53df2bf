#include "net/web_proxy.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "net/proxy.h"
#include "net/proxy_parts.h"

namespace velmor::net {

namespace {

bool is_http_proxy(const std::string& proxy) {
    const auto scheme_end = proxy.find("://");
    return scheme_end == std::string::npos || iequals_ascii(proxy.substr(0, scheme_end), "http");
}

// What libcurl reads into a proxy text, written as a URI a web engine takes. An empty text (a
// variable set to nothing) means direct.
std::string proxy_uri(const std::string& proxy) {
    if (proxy.empty()) return "direct://";
    // An HTTP proxy's URI carries neither user nor password (they go to the proxy alone, as a
    // login) and names libcurl's port when the text names none.
    if (is_http_proxy(proxy)) {
        if (auto parts = proxy_parts(proxy)) return "http://" + parts->server;
    }
    const auto scheme_end = proxy.find("://");
    if (scheme_end == std::string::npos) return "http://" + proxy;
    // libcurl's "h" lets the proxy resolve names; a SOCKS5 proxy of the web engine always does.
    if (iequals_ascii(proxy.substr(0, scheme_end), "socks5h")) {
        return "socks5" + proxy.substr(scheme_end);
    }
    return proxy;
}

std::vector<std::string> host_list(const std::string& no_proxy) {
    std::vector<std::string> hosts;
    std::size_t start = 0;
    while (start <= no_proxy.size()) {
        const auto end = std::min(no_proxy.find(',', start), no_proxy.size());
        std::string host = trim_white_space(no_proxy.substr(start, end - start));
        if (!host.empty()) hosts.push_back(std::move(host));
        start = end + 1;
    }
    return hosts;
}

// The user and password an HTTP proxy text carries, for the proxy it names.
std::optional<ProxyLogin> login_of(const std::string& proxy) {
    if (proxy.empty() || !is_http_proxy(proxy)) return std::nullopt;
    auto parts = proxy_parts(proxy);
    if (!parts || !parts->user) return std::nullopt;
    const std::string& server = parts->server;
    const auto colon = server.rfind(':');
    unsigned port = 0;
    const char* end = server.data() + server.size();
    if (std::from_chars(server.data() + colon + 1, end, port).ptr != end) return std::nullopt;
    std::string host = server.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return ProxyLogin{std::move(host), port, *parts->user, parts->password.value_or("")};
}

}  // namespace

WebProxySettings web_view_proxy(const EnvironmentLookup& environment) {
    // Sample addresses: choose_proxy looks only at the scheme of the URL.
    const ProxyChoice https = choose_proxy(environment, "https://host");
    const ProxyChoice http = choose_proxy(environment, "http://host");
    const ProxyChoice other = choose_proxy(environment, "other://host");

    WebProxySettings settings;
    if (https.proxy.empty() && http.proxy.empty() && other.proxy.empty()) return settings;
    const std::string& no_proxy = !https.proxy.empty()  ? https.no_proxy
                                  : !http.proxy.empty() ? http.no_proxy
                                                        : other.no_proxy;
    settings.ignore_hosts = host_list(no_proxy);
    for (const std::string& host : settings.ignore_hosts) {
        if (host == "*") return {};
    }

    settings.mode = WebProxySettings::Mode::Custom;
    if (!other.proxy.empty()) settings.default_proxy = proxy_uri(other.proxy);
    if (https.proxy != other.proxy)
        settings.scheme_proxies.emplace_back("https", proxy_uri(https.proxy));
    if (http.proxy != other.proxy)
        settings.scheme_proxies.emplace_back("http", proxy_uri(http.proxy));
    for (const std::string* proxy : {&other.proxy, &https.proxy, &http.proxy}) {
        auto login = login_of(*proxy);
        if (login && std::find(settings.logins.begin(), settings.logins.end(), *login) ==
                         settings.logins.end()) {
            settings.logins.push_back(std::move(*login));
        }
    }
    return settings;
}

}  // namespace velmor::net
