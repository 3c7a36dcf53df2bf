#pragma once

#include <set>
#include <string>
#include <string_view>

namespace velmor::update {

// Every path a manifest lists, and every folder on the way to one ("bin", "bin/data", ...).
using OccupiedPaths = std::set<std::string, std::less<>>;

void add_occupied(OccupiedPaths& occupied, std::string_view listed_path);

// The manifest-relative path a listed file is fetched into before it replaces its destination:
// the extension of its last component replaced by "vxtmp" (a name without one, or starting with
// its only ".", gets ".vxtmp" added), in the same folder. Where that is the file itself, another
// listed file or a folder of one, ".vxtmp" is appended until it is none of these, so fetching
// one file never writes over another.
[[nodiscard]] std::string temporary_path(std::string_view path, const OccupiedPaths& occupied);

}  // namespace velmor::update
