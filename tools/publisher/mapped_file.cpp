/*
 * Maps a regular file read-only and hands the mapping to an object that unmaps it when destroyed.
 */
#include "publisher/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/file_descriptor.h"

namespace velmor::publisher {

Result<MappedFile> MappedFile::map(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link; links among its
    // parent folders are still followed.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) return fail(path.string() + ": " + os_error(errno));
    struct stat status {};
    // Asks the open descriptor, not the path, so the type and size belong to the very file that is
    // mapped.
    if (::fstat(file.get(), &status) != 0) return fail(path.string() + ": " + os_error(errno));
    if (!S_ISREG(status.st_mode)) return fail(path.string() + ": not a regular file");
    const auto size = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of 0: an empty file has no bytes to map.
    if (size == 0) return MappedFile(nullptr, 0);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (data == MAP_FAILED) return fail(path.string() + ": " + os_error(errno));
    return MappedFile(static_cast<const char*>(data), size);
}

MappedFile::~MappedFile() {
    if (m_data != nullptr) ::munmap(const_cast<char*>(m_data), m_size);
}

// The moved-from object is left with a null pointer, which its destructor skips, so the mapping is
// released once.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

}  // namespace velmor::publisher
