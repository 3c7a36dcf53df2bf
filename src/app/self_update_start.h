#pragma once

#include "base/environment.h"
#include "base/process_services.h"
#include "base/server_addresses.h"
#include "shell/worker_pool.h"

namespace velmor::app {

// Runs on the UI thread once the windows show: tells the starter that tried this build that it
// started (the starter marks it), then, on a worker, removes the builds older than it and stages
// a newer one, never delaying the page. The log says in one line what it did, or
// why this launcher does not update itself (a self-test, the Linux package, a build not run from
// an install, no release key, an install it cannot write).
void start_self_update(const EnvironmentLookup& environment, shell::WorkerPool& pool,
                       const ServerAddresses& server, const ProcessServices& services,
                       bool selftest);

}  // namespace velmor::app
