#include "shell/setup_hook.h"

#include "base/text.h"
#include "selftest/selftest.h"

namespace velmor::shell {

std::optional<std::string> selftest_mode(const EnvironmentLookup& environment) {
    auto value = environment("VELMOR_SELFTEST");
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

void run_setup_hook(const EnvironmentLookup& environment, WorkerPool& pool, AppHandlePtr app,
                    const Endpoints& endpoints) {
    auto mode = selftest_mode(environment);
    if (!mode) return;
    pool.post([app = std::move(app), endpoints, mode = std::move(*mode)]() mutable {
        selftest::run_selftest(std::move(app), endpoints, std::move(mode));
    });
}

}  // namespace velmor::shell
