/*
 * Creates the files and folders under the web root, giving each file one mode and the name prefix
 * by which is_publisher_temporary() knows it.
 */
#include "publisher/served_files.h"

#include <system_error>

namespace velmor::publisher {

bool is_publisher_temporary(std::string_view name) {
    return name.starts_with(kTemporaryPrefix);
}

Result<DurableFile> create_served_beside(const std::filesystem::path& destination) {
    return DurableFile::create_beside(destination, kServedMode, kTemporaryPrefix);
}

Result<void> create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists is no error.
    std::filesystem::create_directories(folder, error);
    if (error) return fail(folder.string() + ": " + error.message());
    return success();
}

Result<void> replace_served_file(const std::filesystem::path& destination,
                                 std::string_view content) {
    auto file = create_served_beside(destination);
    if (!file) return fail(file.error());
    // Leaving before commit() means a failed write never takes the destination's place.
    if (auto written = file->write(content); !written) return written;
    return file->commit();
}

}  // namespace velmor::publisher
