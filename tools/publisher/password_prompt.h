#pragma once

#include <string>

#include "base/result.h"

namespace velmor::publisher {

// The environment variable that may hold the password of an encrypted signing key, for
// unattended publishing.
inline constexpr const char* kPasswordVariable = "VELMOR_SIGN_PASSWORD";

// The password of an encrypted key: the variable's value when it is set, or else one line typed
// on the controlling terminal with echo off. Never printed, never written anywhere.
[[nodiscard]] Result<std::string> ask_password(const std::string& prompt);

}  // namespace velmor::publisher
