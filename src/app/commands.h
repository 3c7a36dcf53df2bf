#pragma once

#include <string>
#include <vector>

#include "base/endpoints.h"
#include "shell/command_table.h"

namespace velmor::app {

// Every command the launcher page can call. Registering a command is one line here.
[[nodiscard]] shell::CommandTable launcher_commands(const Endpoints& endpoints);

// Their names, which the page is permitted to call.
[[nodiscard]] std::vector<std::string> launcher_command_names();

}  // namespace velmor::app
