#include <windows.h>
// After windows.h, which they need.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <io.h>

#include "base/windows_text.h"
#include "install/extraction_system.h"

namespace velmor::install {

// The reader takes a C library descriptor; it owns the system's handle it was made from.
struct PackageInput::State {
    int descriptor = -1;
    ~State() {
        if (descriptor >= 0) ::_close(descriptor);
    }
};

PackageInput::PackageInput(std::unique_ptr<State> state) : m_state(std::move(state)) {}
PackageInput::PackageInput(PackageInput&&) noexcept = default;
PackageInput& PackageInput::operator=(PackageInput&&) noexcept = default;
PackageInput::~PackageInput() = default;

Result<PackageInput> PackageInput::open(const std::filesystem::path& file, archive* reader,
                                        std::size_t block_size) {
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail("abrir zip: " + windows_error_text(::GetLastError()));
    }
    auto state = std::make_unique<State>();
    state->descriptor =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (state->descriptor < 0) {
        ::CloseHandle(handle);
        return fail("abrir zip: " + windows_error_text(ERROR_TOO_MANY_OPEN_FILES));
    }
    if (archive_read_open_fd(reader, state->descriptor, block_size) != ARCHIVE_OK) {
        const char* text = archive_error_string(reader);
        return fail("zip: " + std::string(text != nullptr ? text : "unknown archive error"));
    }
    return PackageInput(std::move(state));
}

// The narrow name would be in the ANSI code page; the wide one is what the archive says.
std::string entry_name(archive_entry* entry) {
    const wchar_t* name = archive_entry_pathname_w(entry);
    return name != nullptr ? from_utf16(name) : "";
}

Result<FolderEntry> folder_entry_at(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return FolderEntry::Missing;
        }
        return fail(windows_error_text(error));
    }
    // Symbolic links and junctions alike lead elsewhere.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FolderEntry::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FolderEntry::Folder : FolderEntry::Other;
}

Result<void> make_folder(const std::filesystem::path& path) {
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return fail(windows_error_text(::GetLastError()));
    }
    return success();
}

std::string not_a_folder_text() {
    return windows_error_text(ERROR_DIRECTORY);
}

}  // namespace velmor::install
