#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmor {

// The route a web view's requests take, in the terms of a web engine's proxy settings.
struct WebProxySettings {
    enum class Mode { Direct, Custom };
    Mode mode = Mode::Direct;
    std::string default_proxy;  // for schemes not listed below; empty: direct
    std::vector<std::pair<std::string, std::string>> scheme_proxies;  // scheme, proxy URI
    std::vector<std::string> ignore_hosts;  // host names (with their subdomains) and addresses

    bool operator==(const WebProxySettings&) const = default;
};

}  // namespace velmor
