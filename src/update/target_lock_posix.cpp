#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "base/file_descriptor.h"
#include "update/target_lock.h"

namespace velmor::update {

struct TargetLock::Held {
    FileDescriptor fd;
};

TargetLock::TargetLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}
TargetLock::~TargetLock() = default;
TargetLock::TargetLock(TargetLock&&) noexcept = default;
TargetLock& TargetLock::operator=(TargetLock&&) noexcept = default;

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
    return TargetLock(std::make_unique<Held>(Held{std::move(fd)}));
}

}  // namespace velmor::update
