/*
 * Reads up to max_bytes bytes of a regular file through the Windows file API. One handle serves
 * the attribute check and the reads, so what was checked is what is read. A missing file or folder
 * on the path gives an empty optional; other failures carry a text, either the system's or
 * kNotRegular.
 */
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/regular_file.h"
#include "base/windows_handle.h"
#include "base/windows_text.h"

namespace velmor {

namespace {

constexpr const char* kNotRegular = "não é um arquivo comum";

}  // namespace

Result<std::optional<std::string>> read_regular_file_start(const std::filesystem::path& path,
                                                           std::size_t max_bytes, LinkAtPath link) {
    // Folders open too (backup semantics), so that they are refused like any file that is not
    // regular rather than failing with "access denied"; a link is opened as itself when refused.
    const DWORD no_follow = link == LinkAtPath::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    // Sharing read, write and delete lets other processes change, rename or delete the file while
    // this handle is open.
    const WindowsHandle file(::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | no_follow, nullptr));
    if (!file.valid()) {
        // Taken at once, since later system calls may overwrite the thread's last error.
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return std::optional<std::string>();
        }
        return fail(windows_error_text(code));
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.get(), &information)) {
        return fail(windows_error_text(::GetLastError()));
    }
    // The reparse attribute counts only under Refuse, where the handle stands for the link itself.
    const DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                              (link == LinkAtPath::Refuse ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    // The attributes do not tell a pipe or a console from a file, so the handle's type must be a
    // disk file too.
    if ((information.dwFileAttributes & not_regular) != 0 ||
        ::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return fail(kNotRegular);
    }
    std::string content;
    std::array<char, 4096> buffer{};
    while (content.size() < max_bytes) {
        // At most 4096, so the narrowing to DWORD loses nothing.
        const auto wanted = static_cast<DWORD>(std::min(buffer.size(), max_bytes - content.size()));
        DWORD count = 0;
        if (!::ReadFile(file.get(), buffer.data(), wanted, &count, nullptr)) {
            return fail(windows_error_text(::GetLastError()));
        }
        // The end of the file is a successful read of zero bytes. Without an OVERLAPPED, each read
        // goes on from the handle's file pointer.
        if (count == 0) break;
        content.append(buffer.data(), count);
    }
    return std::optional<std::string>(std::move(content));
}

}  // namespace velmor
