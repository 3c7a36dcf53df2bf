#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/result.h"

namespace velmor::diagnose {

// A host and port a TCP connection goes to; the host as written, an IPv6 address without its
// brackets.
struct Endpoint {
    std::string host;
    std::string port;
};

// How the HTTP client reaches the update server, by the same rules it applies to each request
// (net::choose_proxy, then NO_PROXY for the server's host).
struct ServerRoute {
    Endpoint server;
    std::optional<Endpoint> proxy;  // nothing: direct
    // "direta", "direta (NO_PROXY)" or "proxy http://host:3128", a proxy's user and password
    // never shown: "(credenciais omitidas)" follows when it had them.
    std::string description;
};

// Fails with "endereço ilegível: " when the base URL names no host.
[[nodiscard]] Result<ServerRoute> route_to_server(std::string_view base_url,
                                                  const EnvironmentLookup& environment);

// A proxy text ("[scheme://][user:password@]host[:port][/...]") as far as its port, with
// " (credenciais omitidas)" in place of a user and password.
[[nodiscard]] std::string proxy_without_credentials(std::string_view proxy);

}  // namespace velmor::diagnose
