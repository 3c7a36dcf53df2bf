#pragma once

#include <filesystem>
#include <string_view>

#include "base/folder_lock.h"
#include "base/result.h"

namespace velmor::update {

// The lock file, directly in the folder a run writes.
inline constexpr std::string_view kLockFile = "_launcher.lock";

// One run at a time per folder the launcher writes (the game folder, the builds folder): the
// folder's kLockFile, held while the returned lock lives. Fails at once when another run holds
// it: "outra instalação ou atualização do jogo já está em andamento nesta pasta"; or with
// "bloquear pasta: " and the system's text.
[[nodiscard]] Result<FolderLock> take_run_lock(const std::filesystem::path& folder);

}  // namespace velmor::update
