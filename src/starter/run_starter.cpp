#include "starter/run_starter.h"

#include <chrono>
#include <optional>
#include <string>

#include "base/folder_lock.h"
#include "base/utf8_path.h"
#include "starter/console_run.h"
#include "starter/started_event.h"
#include "starter/tell_player.h"

namespace velmor::starter {

namespace {

using selfupdate::InstalledBuild;
using selfupdate::InstallLayout;
using selfupdate::is_trial_failure;
using selfupdate::plan_start;
using selfupdate::StartPlan;
using selfupdate::Trials;

int no_build(const std::string& text) {
    tell_player(text + " Reinstall VelmorOT Launcher.");
    return kNoBuildStatus;
}

std::string could_not_start(const InstallLayout& layout, const InstalledBuild& build,
                            const std::string& reason) {
    return "The launcher build " + utf8_of(layout.program(build.version)) +
           " could not be started: " + reason + ".";
}

// A build on trial, once its window showed, it ended, or its time ran out.
struct Trial {
    BuildProcess process;
    BuildProcess::Window window = BuildProcess::Window::Ended;
};

// `attempt` gives each trial of one starter an event of its own.
Result<Trial> try_build(const InstallLayout& layout, const InstalledBuild& build,
                        const PassedOn& passed, unsigned attempt,
                        std::optional<std::chrono::milliseconds> bound) {
    const auto event = StartedEvent::create(attempt);
    if (!event) return fail(event.error());
    auto process = BuildProcess::start(layout.program(build.version), passed, event->name());
    if (!process) return fail(process.error());
    const BuildProcess::Window window = process->wait_for_window(event->handle(), bound);
    return Trial{std::move(process).value(), window};
}

}  // namespace

int run_starter(const InstallLayout& layout, const PassedOn& passed,
                std::chrono::seconds trial_bound) {
    // A trial holds the lock until the build's window shows, which a slow first start can take a
    // while to do; past a minute this start goes on without a trial rather than keep the player
    // waiting. A lock file that cannot be opened at all (no builds folder) means no trial either.
    auto lock = FolderLock::wait(layout.builds() / path_from_utf8(selfupdate::kStarterLock),
                                 std::chrono::minutes(1));
    // A run that ends in the console without a window tells nothing of a build's window.
    const bool trial_allowed = lock && !is_console_run(passed.arguments);
    const StartPlan plan = plan_start(selfupdate::list_installed_builds(layout),
                                      trial_allowed ? Trials::Allowed : Trials::NotAllowed);
    if (!plan.build) {
        return no_build("No launcher build was found in " + utf8_of(layout.builds()) + ".");
    }

    if (!plan.trial) {
        auto process = BuildProcess::start(layout.program(plan.build->version), passed, {});
        if (lock) lock->release();
        if (!process) return no_build(could_not_start(layout, *plan.build, process.error()));
        return static_cast<int>(process->wait_for_end());
    }

    // The lock is held from here until the verdict is on disk, so the next starter chooses
    // knowing it. A marker that cannot be written leaves the build on trial: the safe side.
    // Only a build with one to fall back on has a bound: without one, ending it would leave the
    // player with nothing, and a slow start still opens its window.
    using Window = BuildProcess::Window;
    const auto bound =
        plan.fallback ? std::optional<std::chrono::milliseconds>(trial_bound) : std::nullopt;
    auto tried = try_build(layout, *plan.build, passed, 1, bound);
    const bool timed_out = tried && tried->window == Window::TimedOut;
    if (tried && tried->window == Window::Showed) {
        // The build writes it too, but only after it told the starter.
        static_cast<void>(mark_build(layout, plan.build->version, selfupdate::kStartedMarker));
        lock->release();
        return static_cast<int>(tried->process.wait_for_end());
    }
    if (timed_out) {
        // Neither shown nor ended: judged as a build that ended without its window.
        tried->process.end();
    } else if (tried) {
        const unsigned long status = tried->process.wait_for_end();
        if (!is_trial_failure(status) || !plan.fallback) return static_cast<int>(status);
    } else if (!plan.fallback) {
        return no_build(could_not_start(layout, *plan.build, tried.error()));
    }

    // The build it falls back on has opened its window before: it waits as long as it takes.
    auto fallback = try_build(layout, *plan.fallback, passed, 2, std::nullopt);
    if (!fallback) return no_build(could_not_start(layout, *plan.fallback, fallback.error()));
    if (fallback->window == Window::Showed) {
        static_cast<void>(mark_build(layout, plan.build->version, selfupdate::kFailedMarker));
        lock->release();
        return static_cast<int>(fallback->process.wait_for_end());
    }
    // Neither window showed: the machine is at fault (no WebView2 runtime, say), not the build.
    // Except after a build that hung, when the fallback handed over (0) to a launcher already
    // running in this session (started meanwhile by a second start that could not wait for the
    // trial) or only printed: on this machine a build does what the tried one did not.
    const unsigned long status = fallback->process.wait_for_end();
    if (timed_out && status == 0) {
        static_cast<void>(mark_build(layout, plan.build->version, selfupdate::kFailedMarker));
    }
    return static_cast<int>(status);
}

}  // namespace velmor::starter
