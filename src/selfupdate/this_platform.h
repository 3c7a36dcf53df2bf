#pragma once

#include <string_view>

#include "base/result.h"

namespace velmor::selfupdate {

// The platform whose builds this launcher takes from the launcher record, or why it takes none.
[[nodiscard]] Result<std::string_view> self_update_platform();

}  // namespace velmor::selfupdate
