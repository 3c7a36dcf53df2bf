#include "starter/start_plan.h"

namespace velmor::starter {

StartPlan plan_start(const std::vector<selfupdate::InstalledBuild>& newest_first, Trials trials) {
    const selfupdate::StartChoice choice = selfupdate::choose_start(newest_first);
    if (choice.on_trial() && trials == Trials::Allowed) {
        return {.build = choice.first, .fallback = choice.fallback, .trial = true};
    }
    if (choice.first && choice.first->started) return {.build = choice.first};
    if (choice.fallback) return {.build = choice.fallback};
    if (choice.first) return {.build = choice.first};
    // Every build failed: only a fallback removed by hand gets here, and the newest still runs.
    if (!newest_first.empty()) return {.build = newest_first.front()};
    return {};
}

bool is_trial_failure(unsigned long status) {
    return status != 0 && status != 2;
}

}  // namespace velmor::starter
