#include "app/launcher_log.h"
#include "app/report_folder.h"

namespace velmor::app {

std::filesystem::path default_report_folder(const EnvironmentLookup& environment) {
    const auto log = launcher_log_path(environment);
    return log ? log->parent_path() : std::filesystem::path(".");
}

}  // namespace velmor::app
