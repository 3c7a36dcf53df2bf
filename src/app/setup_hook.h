#pragma once

#include <optional>
#include <string>

#include "base/environment.h"
#include "base/process_services.h"
#include "base/server_addresses.h"
#include "shell/app_handle.h"
#include "shell/worker_pool.h"

namespace velmor::app {

// The self-test mode: the value of VELMOR_SELFTEST when it is set and valid UTF-8, the empty
// text included; nothing otherwise.
[[nodiscard]] std::optional<std::string> selftest_mode(const EnvironmentLookup& environment);

// Runs once on the UI thread after the configured windows exist: starts the self-update, and
// the self-test as a detached task when it is asked for, and returns at once. Its installation
// reports to the pages like a command's.
void run_setup_hook(const EnvironmentLookup& environment, shell::WorkerPool& pool,
                    shell::AppHandlePtr app, const ServerAddresses& server,
                    const ProcessServices& services);

}  // namespace velmor::app
