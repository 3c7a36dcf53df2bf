/*
 * Finds a custom proxy's login by port and host, ignoring ASCII case and the brackets around an
 * IPv6 address.
 */
#include "base/web_proxy_settings.h"

#include "base/text.h"

namespace velmor {

namespace {

std::string_view without_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

}  // namespace

// The result points into settings.logins, so it is valid only while that vector lives unchanged.
// Of several matching logins the first wins.
const ProxyLogin* proxy_login_for(const WebProxySettings& settings, std::string_view host,
                                  unsigned port) {
    if (settings.mode != WebProxySettings::Mode::Custom) return nullptr;
    for (const ProxyLogin& login : settings.logins) {
        if (login.port == port && iequals_ascii(login.host, without_brackets(host))) return &login;
    }
    return nullptr;
}

}  // namespace velmor
