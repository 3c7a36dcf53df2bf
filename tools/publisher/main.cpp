// velmor-publish: makes the update server's files for one release of the desktop client.
#include <iostream>
#include <string_view>
#include <variant>
#include <vector>

#include "publisher/deploy_plan_command.h"
#include "publisher/publish_command.h"
#include "publisher/publish_help.h"
#include "publisher/publish_options.h"

namespace {

constexpr int kUsage = 2;

// The options read into one command, and that command run.
int run(const velmor::publisher::CommandLine& command_line) {
    if (const auto* options = std::get_if<velmor::publisher::PublishOptions>(&command_line)) {
        return velmor::publisher::run_publish(*options);
    }
    if (const auto* options = std::get_if<velmor::publisher::DeployPlanOptions>(&command_line)) {
        return velmor::publisher::print_deploy_plan(*options);
    }
    // Help that was asked for goes to standard output and ends with kPublished, while a usage
    // failure goes to standard error and ends with kUsage.
    if (std::holds_alternative<velmor::publisher::HelpWanted>(command_line)) {
        std::cout << velmor::publisher::kPublishHelp;
        return velmor::publisher::kPublished;
    }
    // Reached when none of the alternatives above matched. std::get throws std::bad_variant_access
    // for any alternative but UsageFailure, so a new kind of command needs its own branch before
    // this line.
    std::cerr << "velmor-publish: " << std::get<velmor::publisher::UsageFailure>(command_line).text
              << "\nTry 'velmor-publish --help'.\n";
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Leaves out argv[0], the program's name. The views borrow argv's strings, which last until
    // the process ends.
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return run(velmor::publisher::read_command_line(arguments));
}
