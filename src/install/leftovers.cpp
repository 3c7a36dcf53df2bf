#include "install/leftovers.h"

#include <string>
#include <system_error>
#include <vector>

#include "base/utf8_path.h"
#include "install/bootstrap_install.h"
#include "install/zip_extract.h"

namespace velmor::install {

namespace {

// The prefix and the six characters of a unique temporary name.
bool is_extraction_temporary(const std::string& name) {
    return name.size() == kExtractionTemporaryPrefix.size() + 6 &&
           name.starts_with(kExtractionTemporaryPrefix);
}

}  // namespace

void remove_extraction_temporaries(const std::filesystem::path& target) {
    // Collected first, removed after the walk: the walk must not see its folders change.
    std::vector<std::filesystem::path> temporaries;
    std::error_code ignored;
    std::error_code walking;
    for (std::filesystem::recursive_directory_iterator entries(target, walking), end;
         !walking && entries != end; entries.increment(walking)) {
        if (is_extraction_temporary(utf8_of(entries->path().filename())) &&
            entries->symlink_status(ignored).type() == std::filesystem::file_type::regular) {
            temporaries.push_back(entries->path());
        }
    }
    for (const auto& temporary : temporaries)
        std::filesystem::remove(temporary, ignored);
}

void sweep_leftovers(const std::filesystem::path& target) {
    std::error_code ignored;
    std::filesystem::remove(target / kBootstrapTemporaryFile, ignored);
    remove_extraction_temporaries(target);
}

}  // namespace velmor::install
