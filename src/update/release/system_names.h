#pragma once

#include <span>
#include <string_view>

#include "base/result.h"

namespace velmor::update {

// Refuses listed manifest paths this system cannot create as they are named, or would hold as
// one file: called on the whole list before anything is written. Windows refuses device names,
// its reserved characters, trailing dots and spaces, and paths equal but for case
// (update/release/windows_names.h); Linux holds every path the manifest's path rule accepts.
[[nodiscard]] Result<void> check_system_names(std::span<const std::string_view> paths);

// Refuses one path this system cannot create as it is named (a package entry's), by the same
// rules but for case, which only a whole list can show: "caminho que o Windows não aceita: "
// and the path on Windows; every path passes on Linux.
[[nodiscard]] Result<void> check_system_name(std::string_view path);

}  // namespace velmor::update
