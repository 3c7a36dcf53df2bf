#pragma once

#include <string>
#include <string_view>

namespace velmor::app {

// The launcher's name and version on one line, the libraries it runs on on the next: the text
// of --version and the head of each run in the log. `web_view` is the web view's library.
[[nodiscard]] std::string about_text(std::string_view web_view);

}  // namespace velmor::app
