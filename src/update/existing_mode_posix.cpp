/*
 * Looks up the permission bits of a regular file at the destination, following symlinks.
 */
#include <sys/stat.h>

#include "update/file_modes.h"

namespace velmor::update {

std::optional<mode_t> existing_mode(const std::filesystem::path& destination) {
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
        return std::nullopt;
    }
    // Drops the file type but keeps setuid, setgid and sticky: 0100755 gives 0755.
    return existing.st_mode & 07777;
}

}  // namespace velmor::update
