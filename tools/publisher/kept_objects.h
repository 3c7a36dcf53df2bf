#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "base/result.h"
#include "publisher/release_history.h"

namespace velmor::publisher {

// Every object named by the last `count` history entries as they stand once the manifest is
// recorded: the manifest is always one of them.
[[nodiscard]] Result<std::set<std::string>> objects_to_keep(const ReleaseHistory& history,
                                                            std::size_t count,
                                                            const std::string& manifest);

}  // namespace velmor::publisher
