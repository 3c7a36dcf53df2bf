#include <windows.h>

#include <algorithm>
#include <limits>

#include "base/read_only_file.h"
#include "base/windows_handle.h"
#include "base/windows_text.h"

namespace velmor {

struct ReadOnlyFile::Handle {
    WindowsHandle file;
};

ReadOnlyFile::ReadOnlyFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : m_handle(std::move(handle)), m_size(size) {}
ReadOnlyFile::~ReadOnlyFile() = default;
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&&) noexcept = default;
ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&&) noexcept = default;

Result<std::optional<ReadOnlyFile>> ReadOnlyFile::open_regular(const std::filesystem::path& path,
                                                               LinkAtPath link,
                                                               WhenMissing missing) {
    // Shared for everything, so that a reader never stands in the way of a replacement. Folders
    // open too (backup semantics), so that one is refused like any file that is not regular; a
    // link is opened as itself when refused.
    const DWORD no_follow = link == LinkAtPath::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    WindowsHandle file(::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | no_follow, nullptr));
    if (!file.valid()) {
        const DWORD code = ::GetLastError();
        if ((code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) &&
            missing == WhenMissing::Nothing) {
            return std::optional<ReadOnlyFile>();
        }
        return fail(windows_error_text(code));
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.get(), &information))
        return fail(windows_error_text(::GetLastError()));
    // What Windows answers when a folder is opened as a file.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return fail(windows_error_text(ERROR_ACCESS_DENIED));
    const DWORD not_regular =
        FILE_ATTRIBUTE_DEVICE | (link == LinkAtPath::Refuse ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    if ((information.dwFileAttributes & not_regular) != 0 ||
        ::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return fail(std::string(kNotRegularFile));
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return std::optional<ReadOnlyFile>(
        ReadOnlyFile(std::make_unique<Handle>(Handle{std::move(file)}), size));
}

Result<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset,
                                          std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // The offset travels with each read, so threads sharing the handle do not race on a
        // file pointer.
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position & 0xffffffffu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const auto wanted = static_cast<DWORD>(
            std::min<std::size_t>(buffer.size() - done, std::numeric_limits<DWORD>::max()));
        DWORD count = 0;
        if (!::ReadFile(m_handle->file.get(), buffer.data() + done, wanted, &count, &at)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            return fail(windows_error_text(code));
        }
        if (count == 0) break;
        done += count;
    }
    return done;
}

std::intptr_t ReadOnlyFile::native_handle() const {
    return reinterpret_cast<std::intptr_t>(m_handle->file.get());
}

}  // namespace velmor
