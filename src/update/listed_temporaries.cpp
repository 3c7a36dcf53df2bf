/*
 * Works out each listed file's temporary path again, so `occupied` must give the same names as it
 * did for the fetch.
 */
#include "update/listed_temporaries.h"

#include <system_error>

#include "base/utf8_path.h"

namespace velmor::update {

void remove_listed_temporaries(const std::filesystem::path& target,
                               const std::vector<ManifestFile>& files,
                               const OccupiedPaths& occupied) {
    std::error_code ignored;
    for (const ManifestFile& file : files) {
        const std::filesystem::path temporary =
            target / path_from_utf8(temporary_path(file.path, occupied));
        // A missing file reports not_found and a link its own type, so both are passed over.
        if (std::filesystem::symlink_status(temporary, ignored).type() ==
            std::filesystem::file_type::regular) {
            std::filesystem::remove(temporary, ignored);
        }
    }
}

}  // namespace velmor::update
