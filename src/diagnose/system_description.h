#pragma once

#include <string>

namespace velmor::diagnose {

// The operating system as it names itself: "Linux 6.1.0-18-amd64 x86_64", "Windows 10.0.19045".
[[nodiscard]] std::string system_description();

}  // namespace velmor::diagnose
