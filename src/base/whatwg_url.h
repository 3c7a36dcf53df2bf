#pragma once

#include <string>
#include <string_view>

namespace velmor {

// An http(s) URL as a WHATWG URL parser reads it, written back out: tabs and line breaks
// dropped, controls and spaces at either end dropped, the scheme in lower case followed by
// exactly two slashes, the host ended by "/", "?" or "#", dot segments of the path resolved (an
// empty path is "/"), spaces, quotes, angle brackets and non-ASCII bytes percent-encoded, "?"
// starting the query and the fragment ("#...") removed, since it is never sent. libcurl then
// sends exactly what such a parser would. Other text keeps what comes before its first "/".
[[nodiscard]] std::string normalised_url(std::string_view text);

}  // namespace velmor
