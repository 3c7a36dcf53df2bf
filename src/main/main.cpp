// The launcher's entry point: builds the context, starts the shell, and owns the exit status.

#include <string>

#include "app/commands.h"
#include "app/setup_hook.h"
#include "base/environment.h"
#include "main/build_settings.h"
#include "main/context_thread.h"
#include "main/fatal.h"
#include "shell/dispatcher.h"
#include "shell/gtk/shell.h"
#include "shell/worker_pool.h"

namespace {

// Every command the page can have in flight (five) plus the self-test, with room to spare: a
// command blocks its worker while it waits for the network.
constexpr std::size_t kWorkerThreads = 8;

// The name of the shell in start-up failures.
constexpr std::string_view kShellName = "WebKitGTK";

}  // namespace

int main() {
    using namespace velmor;

    auto context = entry::build_context_on_thread();
    if (!context) {
        entry::fatal("the generated application context failed during its creation: " +
                     context.error());
    }

    auto display = shell::gtk::open_display(context->identity);
    if (!display) {
        entry::fatal("erro ao rodar o launcher " + std::string(kShellName) + ": " +
                     display.error());
    }

    const Endpoints endpoints{
        .base_url = std::string(build_settings::kBaseUrl),
        .web_url = std::string(build_settings::kWebUrl),
        .ca_file = std::string(build_settings::kCaFile),
        .release_keys = {build_settings::kReleasePublicKeys.begin(),
                         build_settings::kReleasePublicKeys.end()},
    };
    shell::WorkerPool pool(kWorkerThreads);
    const shell::Dispatcher dispatcher(app::launcher_commands(endpoints), context->permissions,
                                       pool);
    shell::gtk::Shell shell(context.value(), dispatcher);
    auto ran = shell.run([&](shell::AppHandlePtr app) {
        app::run_setup_hook(process_environment(), pool, std::move(app), endpoints);
    });
    if (!ran) entry::fatal("Failed to setup app: " + ran.error());

    // Workers may still be running: leave without destroying what they use.
    entry::end_process(0);
}
