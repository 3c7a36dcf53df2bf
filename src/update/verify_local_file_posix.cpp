#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/file_descriptor.h"
#include "base/sha256.h"
#include "base/text.h"
#include "update/release/manifest_rules.h"
#include "update/verify_local_file.h"

namespace velmor::update {

namespace {

constexpr std::size_t kBlockSize = 128 * 1024;

}  // namespace

Result<bool> verify_local_file(const std::filesystem::path& file, std::uint64_t size,
                               std::string_view hash) {
    if (!is_valid_hash_text(hash)) return fail("SHA-256 invalido no manifest");

    // Non-blocking, so a FIFO or a device standing at the path cannot hold the worker.
    const FileDescriptor input(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (input.get() < 0) {
        const int code = errno;
        // ENOTDIR: a file stands where a folder of the path should be, so the path is absent.
        if (code == ENOENT || code == ENOTDIR) return false;
        return fail(os_error(code));
    }
    struct stat status {};
    if (::fstat(input.get(), &status) != 0) return fail(os_error(errno));
    // Linux opens a folder for reading; only a regular file can match.
    if (S_ISDIR(status.st_mode)) return fail(os_error(EISDIR));
    if (!S_ISREG(status.st_mode)) return fail("not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) != size) return false;

    Sha256 digest;
    std::vector<std::byte> block(kBlockSize);
    while (true) {
        const ssize_t count = ::read(input.get(), block.data(), block.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (count == 0) break;
        digest.update(std::span<const std::byte>(block.data(), static_cast<std::size_t>(count)));
    }
    return iequals_ascii(to_hex(digest.finish()), hash);
}

}  // namespace velmor::update
