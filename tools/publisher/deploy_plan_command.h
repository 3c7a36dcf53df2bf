#pragma once

#include "publisher/publish_options.h"

namespace velmor::publisher {

// Prints the deploy plan of the folder as one line of JSON on standard output (velmor-deploy
// reads it), or why the folder is no release to deploy on standard error. Returns the exit
// status: 0 printed, 1 refused.
[[nodiscard]] int print_deploy_plan(const DeployPlanOptions& options);

}  // namespace velmor::publisher
