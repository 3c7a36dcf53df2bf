#pragma once

#include <filesystem>

#include "base/environment.h"

namespace velmor::app {

// Where --diagnose writes its report when it is given no file. Linux: the current folder, where
// the player who typed the command is. Windows: the log's folder, %LOCALAPPDATA%\VelmorOT, which
// the player can always write, unlike the folder a shortcut starts the launcher in (the
// program's own); the current folder when that cannot be named.
[[nodiscard]] std::filesystem::path default_report_folder(const EnvironmentLookup& environment);

}  // namespace velmor::app
