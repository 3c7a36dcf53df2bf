#pragma once

#include <filesystem>

#include "base/file_descriptor.h"
#include "base/result.h"

namespace velmor::publisher {

// One publisher at a time per output folder: an exclusive flock on the folder itself, held while
// this object lives and released by the system when the process ends, however it ends. The folder
// is locked, not a file in it, so nothing is added to what is served or deployed.
class OutputLock {
public:
    // Fails at once, without waiting, when another publisher holds the folder.
    [[nodiscard]] static Result<OutputLock> acquire(const std::filesystem::path& output);

private:
    explicit OutputLock(FileDescriptor folder) : m_folder(std::move(folder)) {}
    FileDescriptor m_folder;
};

}  // namespace velmor::publisher
