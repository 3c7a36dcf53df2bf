#include "app/self_update_start.h"

#include <chrono>

#include "app/version.h"
#include "base/running_program.h"
#include "selfupdate/installed_builds.h"
#include "selfupdate/stage_build.h"
#include "selfupdate/started_signal.h"
#include "selfupdate/this_platform.h"

namespace velmor::app {

namespace {

void log_line(const ProcessServices& services, const std::string& text) {
    if (services.log) services.log->write(std::string(selfupdate::kLogPrefix) + text);
}

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void start_self_update(const EnvironmentLookup& environment, shell::WorkerPool& pool,
                       const ServerAddresses& server, const ProcessServices& services,
                       bool selftest) {
    selfupdate::tell_starter_the_window_showed(environment);
    if (selftest) return log_line(services, "um autoteste não atualiza o launcher");
    auto platform = selfupdate::self_update_platform();
    if (!platform) return log_line(services, platform.error());
    const auto running = selfupdate::LauncherVersion::read(kLauncherVersion);
    if (!running) {
        return log_line(services, "versão própria ilegível: " + std::string(kLauncherVersion));
    }
    auto program = running_program_path();
    if (!program) return log_line(services, program.error());
    auto layout = selfupdate::find_install_layout(program.value(), *running);
    if (!layout) return log_line(services, layout.error());

    // The starter that tried this build marks it started: it must be on disk before the starter
    // lets the next one choose.
    pool.post([server, services, layout = std::move(layout).value(), running = *running,
               platform = platform.value()] {
        for (const auto& removed : selfupdate::remove_builds_older_than(layout, running))
            log_line(services, removed.text() + " removida");
        auto staged = selfupdate::stage_newer_build({.server = server,
                                                     .services = services,
                                                     .layout = layout,
                                                     .running = running,
                                                     .platform = platform,
                                                     .now = seconds_now()});
        log_line(services, staged ? staged.value() : staged.error());
    });
}

}  // namespace velmor::app
