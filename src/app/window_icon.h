#pragma once

#include <span>

namespace velmor::app {

// The windows' icon, a PNG of the launcher's artwork carried in the executable.
[[nodiscard]] std::span<const unsigned char> window_icon();

}  // namespace velmor::app
