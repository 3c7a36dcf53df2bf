#include <windows.h>

#include <limits>
#include <random>
#include <string>

#include "base/durable_file.h"
#include "base/windows_text.h"

namespace velmor {

struct DurableFile::OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

void DurableFile::CloseFile::operator()(OpenFile* file) const noexcept {
    if (file->handle != INVALID_HANDLE_VALUE) ::CloseHandle(file->handle);
    delete file;
}

namespace {

bool is_want_of_space(DWORD code) {
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

// A new file, never one that stands at the name already. Other processes may read it (a virus
// scanner does) but neither write it nor delete it while it is written. Readable by this handle
// too, or it could not be mapped for writing.
HANDLE create_new(const std::filesystem::path& path) {
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Six letters or digits, as a unique temporary name takes them.
std::string random_suffix(std::mt19937_64& generator) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i)
        suffix += kLetters[pick(generator)];
    return suffix;
}

}  // namespace

Result<DurableFile> DurableFile::create_beside(const std::filesystem::path& destination, mode_t,
                                               std::string_view prefix) {
    std::mt19937_64 generator{std::random_device{}()};
    // A name already taken is tried again with another suffix, as mkstemp does.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path temporary =
            destination.parent_path() / to_utf16(std::string(prefix) + random_suffix(generator));
        const HANDLE handle = create_new(temporary);
        if (handle != INVALID_HANDLE_VALUE) {
            return DurableFile(OpenFilePtr(new OpenFile{handle}), std::move(temporary), destination,
                               Leftover::Remove);
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            return fail(windows_error_text(code));
        }
    }
    return fail(windows_error_text(ERROR_FILE_EXISTS));
}

Result<DurableFile> DurableFile::create_named(const std::filesystem::path& temporary,
                                              const std::filesystem::path& destination, mode_t) {
    // Emptying in place would write into whatever stands there: a new file replaces it.
    if (!::DeleteFileW(temporary.c_str())) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            return fail(windows_error_text(code));
        }
    }
    const HANDLE handle = create_new(temporary);
    if (handle == INVALID_HANDLE_VALUE) return fail(windows_error_text(::GetLastError()));
    return DurableFile(OpenFilePtr(new OpenFile{handle}), temporary, destination, Leftover::Keep);
}

void DurableFile::close_and_forget() noexcept {
    m_file.reset();
    if (!m_done && m_leftover == Leftover::Remove && !m_path.empty()) {
        ::DeleteFileW(m_path.c_str());
    }
}

Result<void> DurableFile::write(std::string_view data) {
    while (!data.empty()) {
        // WriteFile takes at most 4 GiB a call.
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(m_file->handle, data.data(), piece, &written, nullptr)) {
            const DWORD code = ::GetLastError();
            if (is_want_of_space(code)) failed_for_want_of_space();
            return fail(windows_error_text(code));
        }
        data.remove_prefix(written);
    }
    return success();
}

Result<void> DurableFile::resize(std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()))
        return fail(windows_error_text(ERROR_FILE_TOO_LARGE));
    // A file that is not sparse gets its clusters with its end, so a full disk shows here.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(m_file->handle, FileEndOfFileInfo, &end, sizeof end)) {
        const DWORD code = ::GetLastError();
        if (is_want_of_space(code)) failed_for_want_of_space();
        return fail(windows_error_text(code));
    }
    return success();
}

std::intptr_t DurableFile::native_handle() const {
    return reinterpret_cast<std::intptr_t>(m_file->handle);
}

Result<void> DurableFile::set_mode(mode_t) {
    return success();
}

Result<void> DurableFile::sync() {
    if (!m_file) return success();
    const bool flushed = ::FlushFileBuffers(m_file->handle);
    const DWORD code = flushed ? ERROR_SUCCESS : ::GetLastError();
    m_file.reset();
    if (!flushed) {
        if (is_want_of_space(code)) failed_for_want_of_space();
        return fail(windows_error_text(code));
    }
    return success();
}

Result<void> DurableFile::commit(FolderSyncs& later) {
    if (auto synced = sync(); !synced) return synced;
    // Write-through: the rename is on the disk when the call returns, so the folder needs no
    // flush of its own. A destination another program holds open fails here, whole: the old file
    // stays as it was.
    if (!::MoveFileExW(m_path.c_str(), m_destination.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(windows_error_text(::GetLastError()));
    }
    m_done = true;
    later.add(m_destination.parent_path());
    return success();
}

void DurableFile::abandon() {
    m_file.reset();
    ::DeleteFileW(m_path.c_str());
    m_done = true;
}

void sync_folder(const std::filesystem::path&) {
    // Renames are written through (see commit): there is nothing left to flush.
}

}  // namespace velmor
