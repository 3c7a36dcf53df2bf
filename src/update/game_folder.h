#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/folder_lock.h"
#include "base/result.h"
#include "update/release/temporary_path.h"

namespace velmor::update {

// The game folder, as the launcher keeps it:
//
//   <folder>/bin/vxc.bin, bin/...              the client tree the manifest lists; the client
//                                              starts from bin/ (update/release/manifest_rules.h)
//   <folder>/installed_version.txt             the version the last successful run installed
//   <folder>/release_serial.txt                the highest release serial accepted here
//                                              (update/accepted_serial.h)
//   <folder>/_launcher.lock                    held by the one run that installs or updates
//                                              (update/run_lock.h)
//   <folder>/_bootstrap.zip.tmp                the package while it is fetched and extracted
//   <folder>/_frame.zst.tmp                    a file's zstd frame (a patch, or the file
//                                              compressed) while it is fetched and decoded
//   <folder>/<listed path>.vxtmp               a listed file while it is fetched
//                                              (update/release/temporary_path.h)
//   <folder>/<any folder>/.vxextract-XXXXXX    an entry of the package while it is extracted
inline constexpr std::string_view kInstalledVersionFile = "installed_version.txt";
inline constexpr std::string_view kBootstrapTemporaryFile = "_bootstrap.zip.tmp";
inline constexpr std::string_view kFrameTemporaryFile = "_frame.zst.tmp";
// Each entry is written under this prefix and a random suffix in its folder, then renamed; a
// killed extraction leaves such a file behind.
inline constexpr std::string_view kExtractionTemporaryPrefix = ".vxextract-";

// Every path of one game folder and what is done to them. For a run, the folder comes with its
// lock, held while the object lives; for a look at it, nothing is held.
class GameFolder {
public:
    explicit GameFolder(std::filesystem::path root) : m_root(std::move(root)) {}

    // The folder for a run that writes it: one at a time. Fails at once when another run holds
    // it, with update::take_run_lock's texts.
    [[nodiscard]] static Result<GameFolder> for_run(std::filesystem::path root);

    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }
    [[nodiscard]] std::filesystem::path client_executable() const;
    [[nodiscard]] std::filesystem::path client_folder() const;
    [[nodiscard]] std::filesystem::path installed_version_file() const;
    [[nodiscard]] std::filesystem::path bootstrap_package() const;
    [[nodiscard]] std::filesystem::path frame_download() const;
    // Where `listed_path` is fetched before it replaces itself.
    [[nodiscard]] std::filesystem::path temporary_of(std::string_view listed_path,
                                                     const OccupiedPaths& occupied) const;

    // The serial accepted here; see read_accepted_serial.
    [[nodiscard]] Result<std::optional<std::uint64_t>> accepted_serial() const;
    [[nodiscard]] Result<void> record_accepted_serial(std::uint64_t serial) const;

    // Only for a run that holds the lock: then no other run is writing these now. Links are not
    // followed, and nothing but files named as these are is touched. Best effort: what cannot be
    // removed stays for next time.

    // Removes every extraction temporary, at any depth: a killed extraction leaves one beside the
    // entry it was writing.
    void remove_extraction_temporaries() const;
    // Removes what runs cut short leave: the bootstrap package, the frame download and every
    // extraction temporary.
    // For a run that has just succeeded, which may have taken the update path and never
    // extracted.
    void sweep_leftovers() const;

private:
    std::filesystem::path m_root;
    std::optional<FolderLock> m_lock;
};

}  // namespace velmor::update
