#pragma once

#include <chrono>

#include "selfupdate/installed_builds.h"
#include "starter/build_process.h"

namespace velmor::starter {

// The starter's own exit status when it ran no build: none is installed, or its program would
// not start. Otherwise the starter ends with the status of the build it ran.
inline constexpr int kNoBuildStatus = 101;

// Starts the build of the install the rules pick and waits for it; the status to exit with.
//
// A build that has never opened its window is on trial: it is started with an event to set once
// its window shows, under the starter lock. Shown, it is marked started. Ended first with a
// failure status, the build before it is started the same way; if that one's window shows, the
// new build is marked failed and never chosen again. An end with 0 or 2, or a fallback that
// fails as well, marks nothing: the fault was not the build's. A build on trial that neither
// shows its window nor ends within `trial_bound` is ended and judged as one that ended with a
// failure, when there is a build to fall back on (a fallback that then hands over with 0 counts
// as one whose window showed); without one it has all the time it takes. A run that asks for work
// in the console (starter/console_run.h) is no trial: the build that would run without one runs.
[[nodiscard]] int run_starter(const selfupdate::InstallLayout& layout, const PassedOn& passed,
                              std::chrono::seconds trial_bound);

}  // namespace velmor::starter
