#include "publisher/bootstrap_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "base/file_descriptor.h"

namespace velmor::publisher {

namespace {

using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;
using EntryPtr = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

// 2020-01-01 00:00:00 UTC: any fixed instant serves; this one is representable in DOS time.
constexpr time_t kEntryTime = 1577836800;
constexpr std::size_t kBlockSize = 128 * 1024;

std::string writer_error(archive* writer) {
    const char* text = archive_error_string(writer);
    return text != nullptr ? text : "unknown archive error";
}

// The ZIP format stores local time; libarchive converts with the process's time zone. Pin it to
// UTC while the package is written so the bytes do not depend on where the publisher runs.
class UtcScope {
public:
    UtcScope() {
        if (const char* zone = ::getenv("TZ")) m_previous = zone;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    ~UtcScope() {
        if (m_previous) {
            ::setenv("TZ", m_previous->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    UtcScope(const UtcScope&) = delete;
    UtcScope& operator=(const UtcScope&) = delete;

private:
    std::optional<std::string> m_previous;
};

Result<void> add_entry(archive* writer, const ClientFile& file) {
    const FileDescriptor input(::open(file.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (input.get() < 0) return fail(file.path + ": " + os_error(errno));
    struct stat status {};
    if (::fstat(input.get(), &status) != 0) return fail(file.path + ": " + os_error(errno));

    EntryPtr entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), file.path.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), file.mode & 0777);
    archive_entry_set_size(entry.get(), status.st_size);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    archive_entry_set_mtime(entry.get(), kEntryTime, 0);
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) {
        return fail(file.path + ": " + writer_error(writer));
    }

    std::array<char, kBlockSize> block{};
    la_int64_t remaining = status.st_size;
    while (remaining > 0) {
        const auto wanted = std::min<la_int64_t>(remaining, static_cast<la_int64_t>(block.size()));
        const ssize_t count = ::read(input.get(), block.data(), static_cast<std::size_t>(wanted));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(file.path + ": " + os_error(errno));
        // The entry's size is already in its header: a file that shrank meanwhile cannot be packed.
        if (count == 0) return fail(file.path + ": changed while the package was written");
        if (archive_write_data(writer, block.data(), static_cast<std::size_t>(count)) < 0) {
            return fail(file.path + ": " + writer_error(writer));
        }
        remaining -= count;
    }
    return success();
}

// libarchive hands each block it writes to this, with the package as its client data. Nothing
// thrown may cross back into libarchive.
la_ssize_t write_block(struct archive* writer, void* package, const void* block, size_t length) {
    try {
        auto written = static_cast<DurableFile*>(package)->write(
            std::string_view(static_cast<const char*>(block), length));
        if (written) return static_cast<la_ssize_t>(length);
        archive_set_error(writer, EIO, "%s", written.error().c_str());
    } catch (...) {
        archive_set_error(writer, ENOMEM, "out of memory");
    }
    return -1;
}

}  // namespace

Result<void> write_bootstrap_package(const std::vector<ClientFile>& files, DurableFile& package) {
    const UtcScope utc;
    ArchiveWriter writer(archive_write_new(), &archive_write_free);
    if (!writer) return fail("out of memory");
    if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
        archive_write_set_options(writer.get(), "zip:compression=deflate,zip:hdrcharset=UTF-8") !=
            ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
        archive_write_open(writer.get(), &package, nullptr, write_block, nullptr) != ARCHIVE_OK) {
        return fail(writer_error(writer.get()));
    }
    for (const ClientFile& file : files) {
        if (auto added = add_entry(writer.get(), file); !added) return added;
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail(writer_error(writer.get()));
    return success();
}

}  // namespace velmor::publisher
