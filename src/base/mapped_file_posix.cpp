#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "base/durable_file.h"
#include "base/file_descriptor.h"
#include "base/mapped_file.h"
#include "base/read_only_file.h"

namespace velmor {

namespace {

Result<MappedView> map_view(int fd, std::uint64_t size, int protection) {
    if (size == 0) return MappedView();
    if (size > std::numeric_limits<std::size_t>::max()) return fail(os_error(EFBIG));
    void* address = ::mmap(nullptr, static_cast<std::size_t>(size), protection, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) return fail(os_error(errno));
    return MappedView(address, static_cast<std::size_t>(size));
}

}  // namespace

MappedView::~MappedView() {
    if (m_address != nullptr) ::munmap(m_address, m_size);
}

Result<ReadOnlyMapping> ReadOnlyMapping::map(const std::filesystem::path& path) {
    auto file = ReadOnlyFile::open(path);
    if (!file) return fail(file.error());
    // The mapping keeps the file; the descriptor closes with `file`.
    auto view = map_view(static_cast<int>(file->native_handle()), file->size(), PROT_READ);
    if (!view) return fail(view.error());
    return ReadOnlyMapping(std::move(view).value());
}

Result<WritableMapping> WritableMapping::map(DurableFile& file, std::uint64_t size) {
    if (auto resized = file.resize(size); !resized) return fail(resized.error());
    auto view = map_view(static_cast<int>(file.native_handle()), size, PROT_READ | PROT_WRITE);
    if (!view) return fail(view.error());
    return WritableMapping(std::move(view).value());
}

Result<void> WritableMapping::flush() {
    // What POSIX asks before an fsync sees the bytes; Linux's page cache is the file's already,
    // and the durable file's fsync waits for the disk.
    if (m_view.size() != 0 && ::msync(m_view.data(), m_view.size(), MS_ASYNC) != 0)
        return fail(os_error(errno));
    return success();
}

}  // namespace velmor
