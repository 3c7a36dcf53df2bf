/*
 * Creates missing folders through std::filesystem, looking at the error first because false alone
 * would mean the folder was already there.
 */
#include <system_error>

#include "base/make_folders.h"

namespace velmor {

Result<bool> make_folders(const std::filesystem::path& folder) {
    std::error_code error;
    const bool made = std::filesystem::create_directories(folder, error);
    if (error) return fail(error.message());
    return made;
}

}  // namespace velmor
