#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/environment.h"

namespace velmor::test {

// Sets one variable of this process's environment, or removes it (nothing). On Windows the
// system's variables are set, the ones the launcher reads.
void set_environment_variable(std::string_view name, const std::optional<std::string>& value);

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(
        const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
        const EnvironmentLookup current = process_environment();
        for (const auto& [name, value] : values) {
            m_saved.emplace_back(name, current(name));
            set_environment_variable(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, old] : m_saved)
            set_environment_variable(name, old);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace velmor::test
