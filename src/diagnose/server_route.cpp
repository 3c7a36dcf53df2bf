/*
 * Works out how a request to the update server travels, directly or through a proxy, and describes
 * that route in words fit for a report. Both the base URL and the proxy text are split by the same
 * parser, then into host and port with a default chosen by scheme. The proxy's user and password
 * are set apart in the split, so the description is built without them.
 */
#include "diagnose/server_route.h"

#include "net/no_proxy.h"
#include "net/proxy.h"
#include "net/proxy_parts.h"

namespace velmor::diagnose {

namespace {

// The two views point into the text given to authority_of, which must outlive this object; only
// the scheme is a copy.
struct Authority {
    std::string scheme;            // lower case as written; empty when none
    std::string_view credentials;  // what stands before '@'; empty when none
    std::string_view host_and_port;
};

Authority authority_of(std::string_view text) {
    Authority parts;
    if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
        for (const char c : text.substr(0, scheme_end))
            parts.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        text.remove_prefix(scheme_end + 3);
    }
    // Cut before the search for '@', so that one in a path or query is not taken for the end of
    // credentials.
    text = text.substr(0, text.find_first_of("/?#"));
    // The last '@' counts, so a password may hold one: "u:a@b@h:1" gives "u:a@b" and "h:1".
    if (const auto at = text.rfind('@'); at != std::string_view::npos) {
        parts.credentials = text.substr(0, at);
        text.remove_prefix(at + 1);
    }
    parts.host_and_port = text;
    return parts;
}

// "h:1", "[::1]:1", "h": the host without brackets and the port, `default_port` when none.
Endpoint endpoint_of(std::string_view host_and_port, std::string_view default_port) {
    std::string_view host = host_and_port;
    std::string_view port;
    // Brackets come first because an IPv6 address has colons of its own. In "[::1]:8080" the
    // bracket closes at 4, so the port starts at 6 and the host is the 3 characters from 1.
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close != std::string_view::npos && close + 1 < host.size() && host[close + 1] == ':')
            port = host.substr(close + 2);
        host = host.substr(1, close == std::string_view::npos ? host.npos : close - 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // A colon with nothing after it, as in "h:", also gives the default port.
    return {std::string(host), std::string(port.empty() ? default_port : port)};
}

}  // namespace

std::string proxy_without_credentials(std::string_view proxy) {
    const Authority parts = authority_of(proxy);
    std::string text = parts.scheme.empty() ? "" : parts.scheme + "://";
    text += parts.host_and_port;
    if (!parts.credentials.empty()) text += " (credenciais omitidas)";
    return text;
}

Result<ServerRoute> route_to_server(std::string_view base_url,
                                    const EnvironmentLookup& environment) {
    const Authority server = authority_of(base_url);
    ServerRoute route;
    // Without a scheme the server counts as HTTPS, port 443.
    route.server = endpoint_of(server.host_and_port, server.scheme == "http" ? "80" : "443");
    if (route.server.host.empty()) return fail("endereço ilegível: " + std::string(base_url));

    const net::ProxyChoice choice = net::choose_proxy(environment, base_url);
    if (choice.proxy.empty()) {
        route.description = "direta";
    } else if (net::exempt_from_proxy(choice.no_proxy, route.server.host)) {
        route.description = "direta (NO_PROXY)";
    } else {
        // Views into choice.proxy, which lives until the return.
        const Authority proxy = authority_of(choice.proxy);
        // libcurl's default port, but an HTTPS proxy's own.
        route.proxy = endpoint_of(proxy.host_and_port,
                                  proxy.scheme == "https" ? "443" : net::kDefaultProxyPort);
        route.description = "proxy " + proxy_without_credentials(choice.proxy);
    }
    return route;
}

}  // namespace velmor::diagnose
