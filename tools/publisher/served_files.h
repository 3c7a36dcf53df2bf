#pragma once

#include <sys/types.h>

namespace velmor::publisher {

// Every file the publisher puts under the web root: readable by the web server and everyone,
// written by the publisher only.
inline constexpr mode_t kServedMode = 0644;

}  // namespace velmor::publisher
