#include <windows.h>

#include "base/windows_text.h"
#include "support/scoped_environment.h"

namespace velmor::test {

void set_environment_variable(std::string_view name, const std::optional<std::string>& value) {
    const std::wstring wide_value = value ? to_utf16(*value) : std::wstring();
    ::SetEnvironmentVariableW(to_utf16(name).c_str(), value ? wide_value.c_str() : nullptr);
}

}  // namespace velmor::test
