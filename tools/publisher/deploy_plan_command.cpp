/*
 * Turns the plan into process output and an exit status, keeping standard output for the JSON
 * alone, so a refusal leaves nothing there to parse.
 */
#include "publisher/deploy_plan_command.h"

#include <iostream>

#include "publisher/deploy_plan.h"
#include "publisher/publish_command.h"

namespace velmor::publisher {

int print_deploy_plan(const DeployPlanOptions& options) {
    auto plan = deploy_plan(options.output, options.kept_manifests);
    if (!plan) {
        std::cerr << "velmor-publish: " << plan.error() << "\n";
        return kRefused;
    }
    std::cout << plan->dump() << "\n";
    return kPublished;
}

}  // namespace velmor::publisher
