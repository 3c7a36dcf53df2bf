/*
 * Finds the running program by reading the symbolic link /proc/self/exe; a failed read becomes a
 * failed Result, not an exception.
 */
#include "base/running_program.h"

#include <system_error>

namespace velmor {

Result<std::filesystem::path> running_program_path() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("/proc/self/exe: " + error.message());
    return program;
}

}  // namespace velmor
