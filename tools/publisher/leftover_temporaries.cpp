/*
 * Collects the paths of the publisher's temporaries in one walk of the client folder, then deletes
 * them in a second pass. Filesystem errors are gathered as text in the result, next to the count.
 * When the walk breaks off half way, what it had found by then is still removed.
 */
#include "publisher/leftover_temporaries.h"

#include <system_error>

#include "publisher/served_files.h"

namespace velmor::publisher {

SweptTemporaries sweep_leftover_temporaries(const std::filesystem::path& client_folder) {
    SweptTemporaries swept;
    std::error_code error;
    // A folder that does not exist gives an empty result; `error` is set when its existence could
    // not be determined.
    if (!std::filesystem::exists(client_folder, error)) {
        if (error) swept.problems.push_back(client_folder.string() + ": " + error.message());
        return swept;
    }
    // Listed first, removed after: removing while walking would disturb the walk.
    std::vector<std::filesystem::path> found;
    std::filesystem::recursive_directory_iterator walk(client_folder, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator();
         walk.increment(error)) {
        if (!is_publisher_temporary(walk->path().filename().string())) continue;
        found.push_back(walk->path());
        // A scratch folder goes whole.
        walk.disable_recursion_pending();
    }
    if (error) swept.problems.push_back(client_folder.string() + ": " + error.message());
    for (const std::filesystem::path& path : found) {
        std::error_code removal_error;
        std::filesystem::remove_all(path, removal_error);
        if (removal_error) {
            swept.problems.push_back(path.string() + ": " + removal_error.message());
        } else {
            // Counts paths found, not files deleted: a scratch folder holding ten files adds 1.
            ++swept.removed;
        }
    }
    return swept;
}

}  // namespace velmor::publisher
