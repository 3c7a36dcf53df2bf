#pragma once

#include <string>

#include "base/web_proxy_settings.h"

namespace velmor::shell::win32 {

// The browser arguments (the runtime's own switches, for the whole environment) that send the web
// views' requests the way the settings say. Direct is --no-proxy-server: the system's proxy
// settings are never used, as the HTTP client never uses them. Custom is --proxy-server with the
// per-scheme proxies and the default one for every other scheme, and --proxy-bypass-list with
// the ignored hosts, a name standing for itself and every name below it.
[[nodiscard]] std::string proxy_arguments(const WebProxySettings& proxy);

}  // namespace velmor::shell::win32
