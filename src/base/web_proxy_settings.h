#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor {

// The user name and password an HTTP proxy of the settings asks for, kept apart from its URI so
// that they reach that proxy alone: never a site, a command line or the log.
struct ProxyLogin {
    std::string host;  // as the proxy's URI names it, without an IPv6 address's brackets
    unsigned port = 0;
    std::string user;
    std::string password;

    bool operator==(const ProxyLogin&) const = default;
};

// The route a web view's requests take, in the terms of a web engine's proxy settings.
struct WebProxySettings {
    enum class Mode { Direct, Custom };
    Mode mode = Mode::Direct;
    std::string default_proxy;  // for schemes not listed below; empty: direct
    std::vector<std::pair<std::string, std::string>> scheme_proxies;  // scheme, proxy URI
    std::vector<std::string> ignore_hosts;  // host names (with their subdomains) and addresses
    std::vector<ProxyLogin> logins;         // of the HTTP proxies above that carry one

    bool operator==(const WebProxySettings&) const = default;
};

// The login of the settings' proxy at `host` and `port` (the host in any case, brackets or
// not); null for any other server, so that a site's own question is never answered with it.
[[nodiscard]] const ProxyLogin* proxy_login_for(const WebProxySettings& settings,
                                                std::string_view host, unsigned port);

}  // namespace velmor
