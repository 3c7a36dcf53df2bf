/*
 * Maps a whole file into memory through Win32, for reading or for writing, and unmaps it when the
 * view's owner goes. Both map functions get a file handle and a size, then share map_view, which
 * creates a mapping object and a view of it from offset 0. The view's address moves into the
 * returned mapping, whose MappedView unmaps it. For writing, the file is resized before it is
 * mapped, and flush follows the writes.
 */
#include <windows.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "base/durable_file.h"
#include "base/mapped_file.h"
#include "base/read_only_file.h"
#include "base/windows_text.h"

namespace velmor {

namespace {

struct CloseMapping {
    void operator()(HANDLE mapping) const noexcept { ::CloseHandle(mapping); }
};
using MappingHandle = std::unique_ptr<void, CloseMapping>;

Result<MappedView> map_view(HANDLE file, std::uint64_t size, DWORD protection, DWORD access) {
    if (size == 0) return MappedView();
    if (size > std::numeric_limits<std::size_t>::max())
        return fail(windows_error_text(ERROR_FILE_TOO_LARGE));
    // The size goes in as two 32-bit halves: 0x100000005 bytes become high 1 and low 5. Failure
    // here is null, not INVALID_HANDLE_VALUE, so the unique_ptr's own test catches it.
    const MappingHandle mapping(
        ::CreateFileMappingW(file, nullptr, protection, static_cast<DWORD>(size >> 32),
                             static_cast<DWORD>(size & 0xffffffffu), nullptr));
    if (!mapping) return fail(windows_error_text(::GetLastError()));
    // The view keeps the mapping object, and so the file, for as long as it stands.
    void* address = ::MapViewOfFile(mapping.get(), access, 0, 0, static_cast<SIZE_T>(size));
    if (address == nullptr) return fail(windows_error_text(::GetLastError()));
    return MappedView(address, static_cast<std::size_t>(size));
}

}  // namespace

MappedView::~MappedView() {
    if (m_address != nullptr) ::UnmapViewOfFile(m_address);
}

Result<ReadOnlyMapping> ReadOnlyMapping::map(const std::filesystem::path& path) {
    auto file = ReadOnlyFile::open(path);
    if (!file) return fail(file.error());
    auto view = map_view(reinterpret_cast<HANDLE>(file->native_handle()), file->size(),
                         PAGE_READONLY, FILE_MAP_READ);
    if (!view) return fail(view.error());
    return ReadOnlyMapping(std::move(view).value());
}

Result<WritableMapping> WritableMapping::map(DurableFile& file, std::uint64_t size) {
    if (auto resized = file.resize(size); !resized) return fail(resized.error());
    auto view = map_view(reinterpret_cast<HANDLE>(file.native_handle()), size, PAGE_READWRITE,
                         FILE_MAP_WRITE);
    if (!view) return fail(view.error());
    return WritableMapping(std::move(view).value());
}

// A length of 0 makes FlushViewOfFile go on to the end of the mapping. An empty file has no view
// and succeeds at once.
Result<void> WritableMapping::flush() {
    // Starts writing the view's pages without waiting for them: the durable file's
    // FlushFileBuffers waits for the disk.
    if (m_view.size() != 0 && !::FlushViewOfFile(m_view.data(), 0))
        return fail(windows_error_text(::GetLastError()));
    return success();
}

}  // namespace velmor
