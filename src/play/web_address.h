#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace velmor::play {

// The browser version's address read as a URL and written back in normalised form
// ("https://host" becomes "https://host/"): by libcurl's URL parser on POSIX, by WinHTTP's on
// Windows. Fails with "invalid URL <text>: " + the parser's reason.
[[nodiscard]] Result<std::string> normalised_web_address(std::string_view text);

}  // namespace velmor::play
