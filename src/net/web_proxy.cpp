#include "net/web_proxy.h"

#include <algorithm>

#include "base/text.h"
#include "net/proxy.h"

namespace velmor::net {

namespace {

// What libcurl reads into a proxy text, written as a URI a web engine takes. An empty text (a
// variable set to nothing) means direct.
std::string proxy_uri(const std::string& proxy) {
    if (proxy.empty()) return "direct://";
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
    return settings;
}

}  // namespace velmor::net
