#include "app/setup_hook.h"

#include "app/page_progress.h"
#include "app/self_update_start.h"
#include "base/text.h"
#include "selftest/selftest.h"

namespace velmor::app {

std::optional<std::string> selftest_mode(const EnvironmentLookup& environment) {
    auto value = environment(selftest::kModeVariable);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

void run_setup_hook(const EnvironmentLookup& environment, shell::WorkerPool& pool,
                    shell::AppHandlePtr app, const ServerAddresses& server,
                    const ProcessServices& services) {
    auto mode = selftest_mode(environment);
    start_self_update(environment, pool, server, services, mode.has_value());
    if (!mode) return;
    pool.post([app = std::move(app), server, services, mode = std::move(*mode), environment] {
        PageProgress progress(app, services.log);
        selftest::run_selftest(progress, server, services, mode, environment);
    });
}

}  // namespace velmor::app
