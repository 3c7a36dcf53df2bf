/*
 * Builds the paths of one game folder from its root and does the cleaning that belongs to a run. A
 * run enters through for_run, which ties the folder's lock to the object; the plain constructor
 * takes no lock. The path getters only join names and touch no disk, while the serial calls pass
 * the root on to the accepted_serial functions.
 */
#include "update/game_folder.h"

#include <string>
#include <system_error>
#include <vector>

#include "base/utf8_path.h"
#include "update/accepted_serial.h"
#include "update/release/manifest_rules.h"
#include "update/run_lock.h"

namespace velmor::update {

namespace {

// The prefix and the six characters of a unique temporary name.
bool is_extraction_temporary(const std::string& name) {
    // The exact length keeps longer names that merely share the prefix: 11 characters and 6 more
    // make 17.
    return name.size() == kExtractionTemporaryPrefix.size() + 6 &&
           name.starts_with(kExtractionTemporaryPrefix);
}

}  // namespace

Result<GameFolder> GameFolder::for_run(std::filesystem::path root) {
    auto lock = take_run_lock(root);
    if (!lock) return fail(lock.error());
    GameFolder folder(std::move(root));
    // The lock moves into the returned object, so it lasts as long as that object and not just
    // this call.
    folder.m_lock = std::move(lock).value();
    return folder;
}

std::filesystem::path GameFolder::client_executable() const {
    return m_root / kClientExecutable;
}

std::filesystem::path GameFolder::client_folder() const {
    return m_root / kClientFolder;
}

std::filesystem::path GameFolder::installed_version_file() const {
    return m_root / kInstalledVersionFile;
}

std::filesystem::path GameFolder::bootstrap_package() const {
    return m_root / kBootstrapTemporaryFile;
}

std::filesystem::path GameFolder::frame_download() const {
    return m_root / kFrameTemporaryFile;
}

std::filesystem::path GameFolder::temporary_of(std::string_view listed_path,
                                               const OccupiedPaths& occupied) const {
    return m_root / path_from_utf8(temporary_path(listed_path, occupied));
}

Result<std::optional<std::uint64_t>> GameFolder::accepted_serial() const {
    return read_accepted_serial(m_root);
}

Result<void> GameFolder::record_accepted_serial(std::uint64_t serial) const {
    // The qualifier is needed: unqualified, the name would find this member and not the
    // namespace's function.
    return update::record_accepted_serial(m_root, serial);
}

void GameFolder::remove_extraction_temporaries() const {
    // Collected first, removed after the walk: the walk must not see its folders change.
    std::vector<std::filesystem::path> temporaries;
    std::error_code ignored;
    std::error_code walking;
    // An error ends the walk early, yet what was collected before it is still removed below.
    for (std::filesystem::recursive_directory_iterator entries(m_root, walking), end;
         !walking && entries != end; entries.increment(walking)) {
        if (is_extraction_temporary(utf8_of(entries->path().filename())) &&
            entries->symlink_status(ignored).type() == std::filesystem::file_type::regular) {
            temporaries.push_back(entries->path());
        }
    }
    for (const auto& temporary : temporaries)
        std::filesystem::remove(temporary, ignored);
}

void GameFolder::sweep_leftovers() const {
    std::error_code ignored;
    std::filesystem::remove(bootstrap_package(), ignored);
    std::filesystem::remove(frame_download(), ignored);
    remove_extraction_temporaries();
}

}  // namespace velmor::update
