#pragma once

#include <string_view>

namespace velmor::net {

// NO_PROXY as libcurl reads it, for the side that applies it itself (WinHTTP's): entries
// separated by commas or spaces, in any case; "*" exempts every host; otherwise each name, its
// leading dots dropped, exempts itself and every name below it. A host in brackets (an IPv6
// address) is compared without them. No address ranges.
[[nodiscard]] bool exempt_from_proxy(std::string_view no_proxy, std::string_view host);

}  // namespace velmor::net
