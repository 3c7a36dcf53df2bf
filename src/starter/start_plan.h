#pragma once

#include <optional>
#include <vector>

#include "selfupdate/installed_builds.h"

namespace velmor::starter {

// Whether this start may try a build that has never opened its window: only while it holds the
// starter lock, so that two starters never judge one build at once.
enum class Trials { Allowed, NotAllowed };

// What a starter starts. With `trial`, `build` has never opened its window; `fallback`, when
// there is one, is started if it ends without it.
struct StartPlan {
    std::optional<selfupdate::InstalledBuild> build = std::nullopt;
    std::optional<selfupdate::InstalledBuild> fallback = std::nullopt;
    bool trial = false;
};

// Without trials, the newest build that has started, else the newest that has not failed, else
// the newest at all: a build is run rather than none. Nothing only when there is no build.
[[nodiscard]] StartPlan plan_start(const std::vector<selfupdate::InstalledBuild>& newest_first,
                                   Trials trials);

// Whether a build on trial that ended before its window showed, with this status, failed. 0 is
// a build that handed over to a launcher already running or only printed, 2 a command line it
// does not take: neither says anything about the build.
[[nodiscard]] bool is_trial_failure(unsigned long status);

}  // namespace velmor::starter
