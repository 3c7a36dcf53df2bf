#include "app/commands.h"

#include "app/page_progress.h"
#include "base/environment.h"
#include "install/installation_status.h"
#include "net/launcher_info.h"
#include "net/server_status.h"
#include "play/browser_window.h"
#include "play/desktop_play.h"

namespace velmor::app {

using shell::AppHandlePtr;
using shell::record_command;
using shell::text_command;

shell::CommandTable launcher_commands(const ServerAddresses& server,
                                      const ProcessServices& services) {
    shell::CommandTable table;
    table.add("fetch_launcher_info", record_command([server, services] {
                  return net::fetch_launcher_info(server, services);
              }));
    table.add("check_status",
              record_command([server, services] { return net::check_status(server, services); }));
    table.add("desktop_status", record_command([server, services] {
                  return Result<install::DesktopStatus>(
                      install::desktop_status(server, services, process_environment()));
              }));
    table.add("launch_web", text_command([server, services](const AppHandlePtr& app) {
                  return play::launch_web(*app, server.web_url);
              }));
    table.add("desktop_play", text_command([server, services](const AppHandlePtr& app) {
                  PageProgress progress(app, services.log);
                  return play::desktop_play(progress, server, services, process_environment());
              }));
    return table;
}

std::vector<std::string> launcher_command_names() {
    return launcher_commands({}, {}).names();
}

}  // namespace velmor::app
