// install::extract_zip of the input as a package, into a fresh folder per input. The folder
// already holds a file, a half-written entry of a killed run and a link that points outside.
// Whatever the package, nothing lands outside the folder, no temporary stays, no link is made,
// and every file there is the whole content of an entry that names it (or the old file).

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "install/zip_extract.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using velmor::fuzz::check;
using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Above this much content in all entries an input is skipped: each input must stay quick.
constexpr std::uint64_t kMaxContent = 1 << 20;
constexpr std::uint64_t kExtractionBudget = 64 << 20;
constexpr std::string_view kKeptFile = "kept.txt";
constexpr std::string_view kKeptContent = "old";
constexpr std::string_view kStaleEntry = ".vxextract-Ab3dE6";
constexpr std::string_view kLink = "link";
constexpr std::string_view kLinkTarget = "../outside";

// A folder of this process under the temporary folder, removed when the process ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "velmor-zip-fuzz-XXXXXX").string();
        check(::mkdtemp(pattern.data()) != nullptr, "scratch folder made");
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Names read as the extraction reads them: UTF-8 names in a UTF-8 locale, on this thread only.
class Utf8Names {
public:
    Utf8Names() : m_utf8(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        check(m_utf8 != static_cast<locale_t>(0), "C.UTF-8 locale");
        m_previous = ::uselocale(m_utf8);
    }
    ~Utf8Names() {
        ::uselocale(m_previous);
        ::freelocale(m_utf8);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t m_utf8;
    locale_t m_previous = static_cast<locale_t>(0);
};

// A file entry of the package: its name without empty and "." segments, and its whole content
// when the archive gives all of it.
struct FileEntry {
    std::string path;
    std::optional<std::string> content;
};

std::string normalised_name(std::string_view name) {
    std::string path;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view segment = name.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            if (!path.empty()) path += '/';
            path += segment;
        }
        start = end + 1;
    }
    return path;
}

// libarchive (3.6.2) takes a name it cannot convert (an incomplete UTF-8 sequence, say) for an
// out-of-memory when errno reads ENOMEM, however old, and ends the process ("Fatal Internal Error
// in libarchive: No memory"); the zip reader converts every entry's name as it reads the header.
// A decoder whose block was refused (see __asan_default_options) leaves errno at ENOMEM, so each
// call that reads a header or a name starts with errno clear. A real out-of-memory still sets it.
int next_header(archive* reader, archive_entry** entry) {
    errno = 0;
    return archive_read_next_header(reader, entry);
}

const char* pathname(archive_entry* entry) {
    errno = 0;
    return archive_entry_pathname(entry);
}

// The package read on its own, as far as its headers go; nothing when it holds too much.
std::optional<std::vector<FileEntry>> read_file_entries(const fs::path& package) {
    const Utf8Names names;
    ArchivePtr reader(archive_read_new(), &archive_read_free);
    check(reader != nullptr, "archive_read_new");
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_filename(reader.get(), package.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return std::vector<FileEntry>{};
    }
    std::vector<FileEntry> entries;
    std::uint64_t total = 0;
    archive_entry* entry = nullptr;
    while (next_header(reader.get(), &entry) == ARCHIVE_OK) {
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* name = pathname(entry);
        FileEntry file{normalised_name(name != nullptr ? name : ""), std::string()};
        std::array<char, 16 * 1024> block{};
        while (true) {
            const la_ssize_t count = archive_read_data(reader.get(), block.data(), block.size());
            if (count < 0) {
                file.content.reset();
                break;
            }
            if (count == 0) break;
            total += static_cast<std::uint64_t>(count);
            if (total > kMaxContent) return std::nullopt;
            file.content->append(block.data(), static_cast<std::size_t>(count));
        }
        entries.push_back(std::move(file));
    }
    return entries;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

std::string content_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_whole_entry(const std::vector<FileEntry>& entries, const std::string& path,
                    const std::string& content) {
    for (const FileEntry& entry : entries) {
        if (entry.path == path && entry.content == content) return true;
    }
    return false;
}

void prepare(const fs::path& run, const fs::path& target, std::string_view package) {
    fs::create_directories(target);
    fs::create_directory(run / "outside");
    std::ofstream(run / "package.zip", std::ios::binary) << package;
    std::ofstream(target / kKeptFile, std::ios::binary) << kKeptContent;
    std::ofstream(target / kStaleEntry, std::ios::binary) << "half";
    fs::create_symlink(kLinkTarget, target / kLink);
}

void check_target(const fs::path& target, const std::vector<FileEntry>& entries) {
    for (const auto& item : fs::recursive_directory_iterator(target)) {
        const std::string path = item.path().lexically_relative(target).string();
        struct stat status {};
        check(::lstat(item.path().c_str(), &status) == 0, "lstat");
        if (S_ISLNK(status.st_mode)) {
            check(path == kLink && fs::read_symlink(item.path()) == kLinkTarget, "no link is made");
            continue;
        }
        check((status.st_mode & 07022) == 0, "nothing writable by others, nothing set-id");
        if (S_ISDIR(status.st_mode)) continue;
        check(S_ISREG(status.st_mode), "only folders and regular files are made");
        const std::string content = content_of(item.path());
        if (path == kKeptFile && content == kKeptContent) continue;
        // An entry may itself be named like a temporary; a file that is no entry's may not.
        check(is_whole_entry(entries, path, content),
              "every file is the whole content of an entry that names it, no temporary stays");
    }
}

// After a complete extraction each named file holds its last entry's content.
void check_complete(const fs::path& target, const std::vector<FileEntry>& entries) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const bool later_same_name = std::any_of(
            entries.rbegin(), entry, [&](const FileEntry& e) { return e.path == entry->path; });
        if (later_same_name) continue;
        check(entry->content.has_value(), "a complete extraction read every entry whole");
        check(content_of(target / entry->path) == *entry->content,
              "a complete extraction leaves each file's last entry");
    }
}

}  // namespace

// liblzma reserves the dictionary an entry's header names, up to 4 GiB, before it reads any data.
// Under AddressSanitizer that costs a write of an eighth of it in shadow memory, so here a block
// above 256 MiB is refused as a machine without the memory refuses it: the entry fails cleanly.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch;
    const fs::path run = scratch.path() / "run";
    const fs::path target = run / "target";
    fs::remove_all(run);
    prepare(run, target, std::string_view(reinterpret_cast<const char*>(data), size));

    const auto entries = read_file_entries(run / "package.zip");
    if (!entries) return 0;

    // The read-back's errno is not the extraction's: a stale ENOMEM from an entry the read-back
    // read to its refused block would end the process at the extraction's first header.
    errno = 0;
    // A budget far above what a small input honestly holds; a bomb meets it and is refused.
    const auto extracted =
        velmor::install::extract_zip(run / "package.zip", target, kExtractionBudget);
    if (!extracted) {
        const std::string& text = extracted.error().text;
        check(text.starts_with("zip: ") || text.starts_with("extrair: "),
              "failures carry their prefix");
    }
    check_target(target, *entries);
    if (extracted) check_complete(target, *entries);

    check(fs::is_empty(run / "outside"), "nothing lands outside the target");
    check(names_in(run) == std::set<std::string>{"outside", "package.zip", "target"},
          "nothing lands beside the target");
    check(names_in(scratch.path()) == std::set<std::string>{"run"}, "nothing lands further up");
    fs::remove_all(run);
    return 0;
}
