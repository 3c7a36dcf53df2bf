#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor::publisher {

struct SweptTemporaries {
    std::size_t removed = 0;            // files and folders named as the publisher's temporaries
    std::vector<std::string> problems;  // what could not be listed or removed, and why
};

// Removes, anywhere under `client_folder`, every file and folder whose name is a publisher's
// temporary (served_files.h): a publisher killed half way leaves them in each folder it writes.
// Links are removed as links, never followed. Only run while holding the output's lock, or a
// running publisher's temporaries would go.
[[nodiscard]] SweptTemporaries sweep_leftover_temporaries(
    const std::filesystem::path& client_folder);

}  // namespace velmor::publisher
