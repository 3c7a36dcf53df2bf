#include <windows.h>

#include "base/make_folders.h"
#include "base/windows_text.h"

namespace velmor {

namespace {

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// The C library's folder calls would give the C library's texts ("File exists"), not Windows'.
Result<bool> make_folders(const std::filesystem::path& folder) {
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return true;
    DWORD code = ::GetLastError();
    bool made_above = false;
    const std::filesystem::path parent = folder.parent_path();
    if (code == ERROR_PATH_NOT_FOUND && !parent.empty() && parent != folder) {
        auto above = make_folders(parent);
        if (!above) return above;
        made_above = above.value();
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return true;
        code = ::GetLastError();
    }
    if (code != ERROR_ALREADY_EXISTS) return fail(windows_error_text(code));
    // A folder there is fine, also one someone else made meanwhile; what Windows says when a
    // file stands where a folder is needed.
    if (!is_folder(folder)) return fail(windows_error_text(ERROR_DIRECTORY));
    return made_above;
}

}  // namespace velmor
