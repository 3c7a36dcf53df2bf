/*
 * Splits a proxy setting into server, user and password by narrowing one view: scheme, path, then
 * credentials.
 */
#include "net/proxy_parts.h"

#include "base/text.h"

namespace velmor::net {

Result<ProxyParts> proxy_parts(std::string_view text) {
    if (const size_t scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
        const std::string scheme = to_lower_ascii(text.substr(0, scheme_end));
        // Text without a scheme is accepted as it is.
        if (scheme != "http") return fail("proxy scheme not supported by WinHTTP: " + scheme);
        text.remove_prefix(scheme_end + 3);
    }
    text = text.substr(0, text.find('/'));
    ProxyParts parts;
    if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = text.substr(0, at);
        const size_t colon = credentials.find(':');
        // Split first and decoded afterwards, so "%3A" in a user name does not act as the
        // separator. In "u:p:q@host" the password is "p:q".
        parts.user = percent_decoded(credentials.substr(0, colon));
        if (colon != std::string_view::npos)
            parts.password = percent_decoded(credentials.substr(colon + 1));
        text.remove_prefix(at + 1);
    }
    const size_t bracket = text.rfind(']');
    const size_t colon = text.rfind(':');
    // Colons inside brackets belong to the address: "[::1]" gets the default port, "[::1]:3128"
    // keeps its own.
    const bool has_port =
        colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
    parts.server = std::string(text);
    if (!has_port) parts.server += ":" + std::string(kDefaultProxyPort);
    return parts;
}

}  // namespace velmor::net
