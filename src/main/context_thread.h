#pragma once

#include "base/environment.h"
#include "base/result.h"
#include "shell/app_context.h"

namespace velmor::entry {

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
// Ends the process when that thread cannot be created.
[[nodiscard]] Result<shell::AppContext> build_context_on_thread(
    const EnvironmentLookup& environment);

}  // namespace velmor::entry
