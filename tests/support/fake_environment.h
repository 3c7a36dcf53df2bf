#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/environment.h"

namespace velmor::test {

// An environment holding exactly these variables.
inline EnvironmentLookup environment_of(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

}  // namespace velmor::test
