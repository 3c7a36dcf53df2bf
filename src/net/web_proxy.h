#pragma once

#include "base/environment.h"
#include "base/web_proxy_settings.h"

namespace velmor::net {

// The proxy settings for the launcher's web views that send every request the way
// choose_proxy sends the HTTP client's: HTTPS_PROXY for https, HTTP_PROXY for http, ALL_PROXY
// for both and any other scheme, NO_PROXY's hosts direct ("*": everything direct), nothing but
// direct under REQUEST_METHOD. A proxy without a scheme is an HTTP proxy, as libcurl takes it.
// An HTTP proxy's user and password (percent-decoded) become its login, out of its URI.
[[nodiscard]] WebProxySettings web_view_proxy(const EnvironmentLookup& environment);

}  // namespace velmor::net
