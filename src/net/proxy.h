#pragma once

#include <string>
#include <string_view>

#include "base/environment.h"

namespace velmor::net {

// The proxy a request goes through and the hosts exempt from it, as taken from the environment.
struct ProxyChoice {
    std::string proxy;     // empty: direct
    std::string no_proxy;  // comma-separated exceptions; empty: none
};

// HTTPS_PROXY for https URLs, HTTP_PROXY for http URLs, ALL_PROXY for both, NO_PROXY for the
// exceptions; each upper-case name wins over its lower-case form. REQUEST_METHOD (a CGI
// context, where HTTP_PROXY may come from a request header) sends everything direct.
[[nodiscard]] ProxyChoice choose_proxy(const EnvironmentLookup& environment, std::string_view url);

}  // namespace velmor::net
