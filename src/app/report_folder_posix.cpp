#include "app/report_folder.h"

namespace velmor::app {

std::filesystem::path default_report_folder(const EnvironmentLookup&) {
    return ".";
}

}  // namespace velmor::app
