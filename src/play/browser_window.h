#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/window_host.h"

namespace velmor::play {

// The command behind the page's web button: brings the "game-web" window forward, or opens it on
// the browser version's address. Yields "versão web aberta" or the failure text.
[[nodiscard]] Result<std::string> launch_web(WindowHost& windows, std::string_view web_url);

}  // namespace velmor::play
