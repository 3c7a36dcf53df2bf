#pragma once

#include <string>
#include <vector>

#include "update/game_folder.h"

namespace velmor::diagnose {

// At most this many leftovers are named; the rest are counted.
inline constexpr std::size_t kListedLeftovers = 20;

// The report's lines on the game folder, looked at without its lock and without changing it:
// where it is, the installed version, the accepted serial, how many files bin/ holds, whether
// the lock file is there, what interrupted runs left (update/game_folder.h draws them) and the
// free space of its volume. Links are not followed.
[[nodiscard]] std::vector<std::string> describe_game_folder(const update::GameFolder& folder);

}  // namespace velmor::diagnose
