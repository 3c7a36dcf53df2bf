/*
 * Hands a whole list to check_windows_names, which also compares paths with one another, and
 * judges a lone path by windows_name_problem, since it has nothing to meet.
 */
#include <string>

#include "update/release/system_names.h"
#include "update/release/windows_names.h"

namespace velmor::update {

Result<void> check_system_names(std::span<const std::string_view> paths) {
    return check_windows_names(paths);
}

Result<void> check_system_name(std::string_view path) {
    if (windows_name_problem(path) != WindowsNameProblem::None)
        return fail("caminho que o Windows não aceita: " + std::string(path));
    return success();
}

}  // namespace velmor::update
