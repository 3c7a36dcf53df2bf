#include <windows.h>

#include "base/append_file.h"
#include "base/windows_text.h"

namespace velmor {

namespace {

void write_all(HANDLE handle, std::string_view data) noexcept {
    while (!data.empty()) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, data.data(), piece, &written, nullptr) || written == 0) return;
        data.remove_prefix(written);
    }
}

}  // namespace

struct AppendFile::Handle {
    explicit Handle(HANDLE opened) : handle(opened) {}
    ~Handle() { ::CloseHandle(handle); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE handle;
};

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
AppendFile::~AppendFile() = default;
AppendFile::AppendFile(AppendFile&&) noexcept = default;
AppendFile& AppendFile::operator=(AppendFile&&) noexcept = default;

Result<AppendFile> AppendFile::open_private(const std::filesystem::path& path) {
    // Appending only: each write lands at the end even with another writer. Others may read,
    // write and rename it (the other launcher, the rotation); a reparse point at the name is
    // opened as itself, never followed.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail("abrir " + from_utf16(path.native()) + ": " +
                    windows_error_text(::GetLastError()));
    }
    return AppendFile(std::make_unique<Handle>(handle));
}

std::optional<std::uint64_t> AppendFile::size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(m_handle->handle, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

void AppendFile::append(std::string_view data) noexcept {
    write_all(m_handle->handle, data);
}

void write_to_standard_error(std::string_view data) noexcept {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) write_all(error, data);
}

}  // namespace velmor
