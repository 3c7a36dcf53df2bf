#include "update/target_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace velmor::update {

Result<TargetLock> TargetLock::acquire(const std::filesystem::path& target) {
    const std::filesystem::path file = target / kLockFile;
    FileDescriptor fd(
        ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.valid()) return fail("bloquear pasta: " + os_error(errno));
    // flock locks belong to the open file, so a second run in this same process is refused too.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            return fail("outra instalação ou atualização do jogo já está em andamento nesta pasta");
        }
        return fail("bloquear pasta: " + os_error(errno));
    }
    return TargetLock(std::move(fd));
}

}  // namespace velmor::update
