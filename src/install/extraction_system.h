#pragma once

// The system's side of the ZIP extraction (zip_extract.cpp): how the package is opened for the
// reader, how entry names come out as UTF-8, and how folders are looked at and made. Which names
// the system can hold is the update's question (update/release/system_names.h). extraction_system_posix.cpp and extraction_system_windows.cpp.

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"

struct archive;
struct archive_entry;

namespace velmor::install {

// The package opened and handed to a ZIP reader, with what reading its names needs, for as long
// as it lives (on POSIX this thread's character set is UTF-8 meanwhile). Must end before the
// reader is freed, on the thread that opened it.
class PackageInput {
public:
    // Fails with "abrir zip: " + the system's text when the file cannot be opened, and with
    // "zip: " + the reader's when it is not a readable archive.
    [[nodiscard]] static Result<PackageInput> open(const std::filesystem::path& file,
                                                   archive* reader, std::size_t block_size);
    PackageInput(PackageInput&&) noexcept;
    PackageInput& operator=(PackageInput&&) noexcept;
    ~PackageInput();

    struct State;

private:
    explicit PackageInput(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The entry's name as UTF-8; empty when it has none.
[[nodiscard]] std::string entry_name(archive_entry* entry);

enum class FolderEntry { Missing, Folder, Link, Other };

// What stands at `path`, a link not followed; the system's text when that cannot be told.
[[nodiscard]] Result<FolderEntry> folder_entry_at(const std::filesystem::path& path);
// Makes one folder (its parent exists); one made meanwhile by someone else is fine.
[[nodiscard]] Result<void> make_folder(const std::filesystem::path& path);
// The system's text for a file standing where a folder is needed.
[[nodiscard]] std::string not_a_folder_text();

}  // namespace velmor::install
