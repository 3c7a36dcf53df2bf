#include "publisher/output_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace velmor::publisher {

Result<OutputLock> OutputLock::acquire(const std::filesystem::path& output) {
    FileDescriptor folder(::open(output.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return fail(output.string() + ": " + os_error(errno));
    // Refused rather than waited for: a second publisher started on one folder is a mistake to
    // report, not one to queue behind a run whose release it would then publish over.
    while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            return fail("another velmor-publish is publishing into " + output.string() +
                        " (it holds the folder's lock); run one at a time on one folder");
        }
        return fail("locking " + output.string() + ": " + os_error(errno));
    }
    return OutputLock(std::move(folder));
}

}  // namespace velmor::publisher
