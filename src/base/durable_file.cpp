#include "base/durable_file.h"

#include <utility>

#include "base/utf8_path.h"

namespace velmor {

// What does not depend on the system: the rules for leftovers and for many commits in a row. The
// system's side of each step is in durable_file_posix.cpp and durable_file_windows.cpp.

DurableFile::DurableFile(OpenFilePtr file, std::filesystem::path path,
                         std::filesystem::path destination, Leftover leftover)
    : m_file(std::move(file)),
      m_path(std::move(path)),
      m_destination(std::move(destination)),
      m_leftover(leftover) {}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : m_file(std::move(other.m_file)),
      m_path(std::exchange(other.m_path, {})),
      m_destination(std::move(other.m_destination)),
      m_leftover(other.m_leftover),
      m_done(other.m_done),
      m_lacked_space(other.m_lacked_space) {}

DurableFile::~DurableFile() {
    close_and_forget();
}

Result<DurableFile> DurableFile::create_beside(const std::filesystem::path& destination,
                                               mode_t mode) {
    return create_beside(destination, mode, "." + utf8_of(destination.filename()) + ".");
}

void DurableFile::failed_for_want_of_space() {
    m_lacked_space = true;
    m_leftover = Leftover::Remove;
}

Result<void> DurableFile::commit() {
    FolderSyncs now;
    return commit(now);
}

Result<void> replace_file(const std::filesystem::path& destination, std::string_view content,
                          mode_t mode) {
    auto file = DurableFile::create_beside(destination, mode);
    if (!file) return fail(file.error());
    if (auto written = file->write(content); !written) return written;
    return file->commit();
}

void FolderSyncs::add(const std::filesystem::path& folder) {
    m_folders.insert(folder);
}

void FolderSyncs::flush() noexcept {
    for (const auto& folder : m_folders)
        sync_folder(folder);
    m_folders.clear();
}

}  // namespace velmor
