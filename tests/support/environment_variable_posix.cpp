#include <cstdlib>

#include "support/scoped_environment.h"

namespace velmor::test {

void set_environment_variable(std::string_view name, const std::optional<std::string>& value) {
    const std::string variable(name);
    if (value) {
        ::setenv(variable.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(variable.c_str());
    }
}

}  // namespace velmor::test
