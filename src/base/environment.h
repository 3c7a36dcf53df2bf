#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// Reads one environment variable: its raw bytes, or nothing when it is not set. Core code takes
// one of these instead of calling getenv, so every rule that depends on the environment can be
// tested with a table.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
EnvironmentLookup process_environment();

// An XDG base directory: `variable` when it holds an absolute path (the rules ignore a relative
// one), else `home_relative` under HOME when HOME is absolute; nothing otherwise.
[[nodiscard]] std::optional<std::filesystem::path> xdg_base_directory(
    const EnvironmentLookup& environment, std::string_view variable,
    std::string_view home_relative);

}  // namespace velmor
