/*
 * Turns a failed attempt on the folder's lock file into one of two messages, telling another run
 * apart from a system error.
 */
#include "update/run_lock.h"

namespace velmor::update {

Result<FolderLock> take_run_lock(const std::filesystem::path& folder) {
    auto lock = FolderLock::take(folder / kLockFile);
    if (lock) return std::move(lock).value();
    if (lock.error().held_elsewhere) {
        return fail("outra instalação ou atualização do jogo já está em andamento nesta pasta");
    }
    return fail("bloquear pasta: " + lock.error().system_text);
}

}  // namespace velmor::update
