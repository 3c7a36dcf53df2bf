#include "shell/commands.h"

#include "net/launcher_info.h"
#include "net/server_status.h"
#include "play/browser_window.h"

namespace velmor::shell {

CommandTable launcher_commands(const Endpoints& endpoints) {
    CommandTable table;
    table.add("fetch_launcher_info",
              record_command([endpoints] { return net::fetch_launcher_info(endpoints); }));
    table.add("check_status", record_command([endpoints] { return net::check_status(endpoints); }));
    table.add("launch_web", text_command([endpoints](const AppHandlePtr& app) {
                  return play::launch_web(*app, endpoints.web_url);
              }));
    return table;
}

std::vector<std::string> launcher_command_names() { return launcher_commands({}).names(); }

}  // namespace velmor::shell
