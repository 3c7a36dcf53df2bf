#include <windows.h>

#include <vector>

#include "base/sha256.h"
#include "base/text.h"
#include "base/windows_handle.h"
#include "base/windows_text.h"
#include "update/release/manifest_rules.h"
#include "update/verify_local_file.h"

namespace velmor::update {

namespace {

constexpr std::size_t kBlockSize = 128 * 1024;

}  // namespace

Result<bool> verify_local_file(const std::filesystem::path& file, std::uint64_t size,
                               std::string_view hash) {
    if (!is_valid_hash_text(hash)) return fail("SHA-256 invalido no manifest");

    // Others may go on reading, writing or renaming it: a check never stands in their way.
    // Folders open too (backup semantics), so that one standing at the path is told as such.
    const WindowsHandle input(::CreateFileW(
        file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!input.valid()) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
        return fail(windows_error_text(code));
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(input.get(), &information)) {
        return fail(windows_error_text(::GetLastError()));
    }
    // What Windows answers when a folder is opened as a file.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return fail(windows_error_text(ERROR_ACCESS_DENIED));
    }
    if (::GetFileType(input.get()) != FILE_TYPE_DISK) return fail("not a regular file");
    const std::uint64_t length =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (length != size) return false;

    Sha256 digest;
    std::vector<std::byte> block(kBlockSize);
    while (true) {
        DWORD count = 0;
        if (!::ReadFile(input.get(), block.data(), static_cast<DWORD>(block.size()), &count,
                        nullptr)) {
            return fail(windows_error_text(::GetLastError()));
        }
        if (count == 0) break;
        digest.update(std::span<const std::byte>(block.data(), count));
    }
    return iequals_ascii(to_hex(digest.finish()), hash);
}

}  // namespace velmor::update
