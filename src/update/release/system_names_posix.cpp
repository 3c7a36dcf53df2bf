/*
 * Both checks succeed without looking at their argument, so no path is refused.
 */
#include "update/release/system_names.h"

namespace velmor::update {

Result<void> check_system_names(std::span<const std::string_view>) {
    return success();
}

Result<void> check_system_name(std::string_view) {
    return success();
}

}  // namespace velmor::update
