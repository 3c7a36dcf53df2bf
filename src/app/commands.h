#pragma once

#include <string>
#include <vector>

#include "base/process_services.h"
#include "base/server_addresses.h"
#include "shell/command_table.h"

namespace velmor::app {

// Every command the launcher page can call. Registering a command is one line here.
[[nodiscard]] shell::CommandTable launcher_commands(const ServerAddresses& server,
                                                    const ProcessServices& services);

// Their names, which the page is permitted to call.
[[nodiscard]] std::vector<std::string> launcher_command_names();

}  // namespace velmor::app
