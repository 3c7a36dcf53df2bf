#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmor::net {

// libcurl's port for a proxy named without one; the same proxy text must mean the same proxy.
inline constexpr std::string_view kDefaultProxyPort = "1080";

// A proxy in the parts WinHTTP takes.
struct ProxyParts {
    std::string server;  // host:port
    std::optional<std::string> user;
    std::optional<std::string> password;
};

// A proxy text as libcurl takes it ("[http://][user:password@]host[:port][/...]"): the user name
// and password percent-decoded, libcurl's port when none is given. Only HTTP proxies, as WinHTTP
// speaks no SOCKS: any other scheme is refused with "proxy scheme not supported by WinHTTP: "
// and the scheme in lower case.
[[nodiscard]] Result<ProxyParts> proxy_parts(std::string_view text);

}  // namespace velmor::net
