#include "shell/win32/browser_arguments.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace velmor::shell::win32 {

namespace {

// "https=URI;http=URI;socks=URI": the runtime's key for every scheme not listed is "socks",
// whatever the proxy's own scheme. A default alone applies to every scheme.
std::string proxy_rules(const WebProxySettings& proxy) {
    if (proxy.scheme_proxies.empty()) return proxy.default_proxy;
    std::string rules;
    for (const auto& [scheme, uri] : proxy.scheme_proxies) {
        if (!rules.empty()) rules += ';';
        rules += scheme + "=" + uri;
    }
    if (!proxy.default_proxy.empty()) rules += ";socks=" + proxy.default_proxy;
    return rules;
}

// An address, an address with a port, or a range: the runtime's rule for it is the entry itself.
bool is_address(std::string_view entry) {
    if (entry.find_first_of("/[") != std::string_view::npos) return true;
    if (std::count(entry.begin(), entry.end(), ':') > 1) return true;
    return std::all_of(entry.begin(), entry.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ':'; });
}

// The runtime's rule for a name matches that name only: each name gets a second rule for the
// names below it. "*.name" and ".name" are the name.
std::string bypass_rules(const std::vector<std::string>& hosts) {
    std::string rules;
    const auto add = [&](const std::string& rule) {
        if (!rules.empty()) rules += ';';
        rules += rule;
    };
    for (const std::string& host : hosts) {
        std::string_view entry = host;
        if (entry.starts_with("*.")) entry.remove_prefix(2);
        if (entry.starts_with(".")) entry.remove_prefix(1);
        if (is_address(entry)) {
            add(std::string(entry));
        } else {
            add(std::string(entry));
            add("*." + std::string(entry));
        }
    }
    return rules;
}

}  // namespace

std::string proxy_arguments(const WebProxySettings& proxy) {
    if (proxy.mode == WebProxySettings::Mode::Direct) return "--no-proxy-server";
    std::string arguments = "--proxy-server=\"" + proxy_rules(proxy) + "\"";
    if (!proxy.ignore_hosts.empty()) {
        arguments += " --proxy-bypass-list=\"" + bypass_rules(proxy.ignore_hosts) + "\"";
    }
    return arguments;
}

}  // namespace velmor::shell::win32
