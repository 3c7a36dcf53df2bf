#include "install/zip_extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/durable_file.h"
#include "base/utf8_path.h"
#include "install/entry_commits.h"
#include "install/extraction_system.h"
#include "update/file_modes.h"
#include "update/game_folder.h"
#include "update/release/system_names.h"

namespace velmor::install {

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

constexpr std::size_t kBlockSize = 64 * 1024;

// What the entries may still write, of the caller's budget.
struct Budget {
    std::uint64_t total = 0;
    std::uint64_t left = 0;
};

std::string reader_error(archive* reader) {
    const char* text = archive_error_string(reader);
    return text != nullptr ? text : "unknown archive error";
}

// The entry's name split into segments, "." and empty ones dropped; refuses names that are
// absolute or climb out.
Result<std::vector<std::string>> entry_segments(const std::string& name) {
    if (name.empty()) return fail("extrair: Entry has no name");
    if (name.front() == '/') return fail("extrair: Path is absolute: " + name);
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string segment = name.substr(start, end - start);
        if (segment == "..") return fail("extrair: Path contains '..': " + name);
        if (!segment.empty() && segment != ".") segments.push_back(segment);
        start = end + 1;
    }
    return segments;
}

// Where the extraction writes to: the target, the folders' flushes still due, and the entries
// written but not yet renamed into place.
struct Output {
    const std::filesystem::path& target;
    FolderSyncs& folder_syncs;
    EntryCommits& commits;
    bool lacked_space = false;  // an entry's write found the disk or the quota full
};

// Creates the folders of `segments` below `target`, refusing to pass through a link.
Result<std::filesystem::path> make_entry_folders(Output& output,
                                                 const std::vector<std::string>& segments,
                                                 std::size_t count, const std::string& name) {
    std::filesystem::path current = output.target;
    for (std::size_t i = 0; i < count; ++i) {
        current /= path_from_utf8(segments[i]);
        auto existing = folder_entry_at(current);
        if (existing && existing.value() == FolderEntry::Missing) {
            // An entry still under way may be about to take this name: the folder is made, or
            // refused, only once the earlier entries are in place.
            if (auto placed = output.commits.finish(); !placed) {
                return fail("extrair: " + placed.error());
            }
            existing = folder_entry_at(current);
        }
        if (!existing) return fail("extrair: " + name + ": " + existing.error());
        if (existing.value() == FolderEntry::Link) {
            return fail("extrair: Cannot extract through symlink " + name);
        }
        if (existing.value() == FolderEntry::Other) {
            return fail("extrair: " + name + ": " + not_a_folder_text());
        }
        if (existing.value() == FolderEntry::Folder) continue;
        if (auto made = make_folder(current); !made) {
            return fail("extrair: " + name + ": " + made.error());
        }
        // The new folder's entry lives in the folder above it.
        output.folder_syncs.add(current.parent_path());
    }
    return current;
}

std::string joined(const std::vector<std::string>& segments) {
    std::string path;
    for (const auto& segment : segments)
        path += (path.empty() ? "" : "/") + segment;
    return path;
}

// The size the entry's header declares. The seekable reader always takes one from the central
// directory; an unset one reads as 0, and a negative one counts as 0 too: any data is too much.
std::uint64_t declared_size(archive_entry* entry) {
    return static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
}

Result<void> write_file(archive* reader, archive_entry* entry, const std::filesystem::path& folder,
                        const std::vector<std::string>& segments, const std::string& name,
                        std::uint64_t declared, Output& extraction) {
    const std::filesystem::path destination = folder / path_from_utf8(segments.back());
    // The entry's bits, but never writable by others nor set-id; the client can always start.
    const mode_t mode = update::installed_mode(joined(segments), archive_entry_perm(entry));
    auto output = DurableFile::create_beside(destination, mode, update::kExtractionTemporaryPrefix);
    if (!output) return fail("extrair: " + name + ": " + output.error());

    // libarchive compares the entry's length with its header only once it is all inflated: a
    // small header over gigabytes of data would have filled the disk by then.
    std::uint64_t length = 0;
    std::array<char, kBlockSize> block{};
    while (true) {
        const la_ssize_t count = archive_read_data(reader, block.data(), block.size());
        if (count < 0) return fail("extrair: " + reader_error(reader));
        if (count == 0) break;
        length += static_cast<std::uint64_t>(count);
        if (length > declared) {
            return fail("extrair: Entry holds more data than its header declares: " + name);
        }
        auto written =
            output->write(std::string_view(block.data(), static_cast<std::size_t>(count)));
        if (!written) {
            extraction.lacked_space = output->lacked_space();
            return fail("extrair: " + name + ": " + written.error());
        }
    }
    // Renaming replaces a link standing at the destination instead of writing through it.
    if (auto handed = extraction.commits.add(std::move(output).value(), name); !handed) {
        return fail("extrair: " + handed.error());
    }
    return success();
}

Result<void> extract_entry(archive* reader, archive_entry* entry, Output& output, Budget& budget) {
    const std::string name = entry_name(entry);
    auto segments = entry_segments(name);
    if (!segments) return fail(segments.error());
    if (auto holdable = update::check_system_name(joined(segments.value())); !holdable) {
        return fail("extrair: " + holdable.error());
    }

    // A link could make later entries land outside the target.
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_filetype(entry) == AE_IFLNK) {
        return fail("extrair: Link entries are not extracted: " + name);
    }
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
        auto folder = make_entry_folders(output, segments.value(), segments->size(), name);
        if (!folder) return fail(folder.error());
        return success();
    }
    if (type != AE_IFREG) return fail("extrair: Unsupported entry type: " + name);
    if (segments->empty()) return fail("extrair: Entry has no name");
    // Each entry takes its declared size from the budget before anything is written and writes
    // no more than that, so the entries never write more than the budget in all.
    const std::uint64_t declared = declared_size(entry);
    if (declared > budget.left) {
        return fail("extrair: Package would write more than " + std::to_string(budget.total) +
                    " bytes: " + name);
    }
    budget.left -= declared;

    auto folder = make_entry_folders(output, segments.value(), segments->size() - 1, name);
    if (!folder) return fail(folder.error());
    return write_file(reader, entry, folder.value(), segments.value(), name, declared, output);
}

// The extraction of extract_zip, its failures the texts alone.
Result<void> extract_entries(const std::filesystem::path& archive_file, Output& output,
                             std::uint64_t byte_budget) {
    ArchivePtr reader(archive_read_new(), &archive_read_free);
    if (!reader) return fail("zip: out of memory");
    // The seekable reader trusts the central directory, as the package's index.
    archive_read_support_format_zip_seekable(reader.get());
    auto input = PackageInput::open(archive_file, reader.get(), kBlockSize);
    if (!input) return fail(input.error());

    Budget budget{byte_budget, byte_budget};
    EntryCommits& commits = output.commits;
    // A failure is the first in the package's order: the entries before it go into place first.
    auto failed = [&](const std::string& text) -> Result<void> {
        if (auto placed = commits.finish(); !placed) return fail("extrair: " + placed.error());
        return fail(text);
    };
    bool first = true;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // The central directory is read with the first header. A warning means the name could
        // not be converted, so it is not reliable either.
        if (status != ARCHIVE_OK) {
            const bool unreadable = first && status < ARCHIVE_WARN;
            return failed((unreadable ? "zip: " : "extrair: ") + reader_error(reader.get()));
        }
        first = false;
        if (auto extracted = extract_entry(reader.get(), entry, output, budget); !extracted) {
            return failed(extracted.error());
        }
    }
    if (auto placed = commits.finish(); !placed) return fail("extrair: " + placed.error());
    return success();
}

}  // namespace

Result<void, ExtractionFailure> extract_zip(const std::filesystem::path& archive_file,
                                            const std::filesystem::path& target,
                                            std::uint64_t byte_budget) {
    update::GameFolder(target).remove_extraction_temporaries();
    // Each folder's renames are flushed once, when the extraction ends however it ends.
    FolderSyncs folder_syncs;
    EntryCommits commits(folder_syncs);
    Output output{target, folder_syncs, commits};
    auto extracted = extract_entries(archive_file, output, byte_budget);
    if (!extracted) {
        return fail_with(
            ExtractionFailure{extracted.error(), output.lacked_space || commits.lacked_space()});
    }
    return {};
}

}  // namespace velmor::install
