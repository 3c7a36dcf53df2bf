#pragma once

#include <string_view>

namespace velmor::starter {

// Says why no launcher runs: in a message box, and as one line on standard error when there is
// one. Returns once the box is closed.
void tell_player(std::string_view text);

}  // namespace velmor::starter
