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

Result<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
    // Shared for everything, so that reading an old copy never stands in the way of its
    // replacement.
    WindowsHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail(windows_error_text(::GetLastError()));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.get(), &information))
        return fail(windows_error_text(::GetLastError()));
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        ::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return fail("não é um arquivo comum");
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return ReadOnlyFile(std::make_unique<Handle>(Handle{std::move(file)}), size);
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

}  // namespace velmor
