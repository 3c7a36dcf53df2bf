/*
 * Looks each variable up with getenv at the time of the call, keeping set-but-empty apart from
 * unset.
 */
#include <cstdlib>

#include "base/environment.h"

namespace velmor {

EnvironmentLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        // The view may lack the terminating NUL getenv needs.
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

}  // namespace velmor
