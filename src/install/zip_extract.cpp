#include "install/zip_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "base/output_file.h"
#include "update/manifest_rules.h"

namespace velmor::install {

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kExecutableMode = 0755;
constexpr std::size_t kBlockSize = 64 * 1024;

// ZIP names flagged as UTF-8 are converted to the thread's character set; make that UTF-8 for
// this thread only, whatever the process locale is.
class Utf8LocaleScope {
public:
    Utf8LocaleScope() : m_utf8(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        if (m_utf8 != static_cast<locale_t>(0)) m_previous = ::uselocale(m_utf8);
    }
    ~Utf8LocaleScope() {
        if (m_utf8 != static_cast<locale_t>(0)) {
            ::uselocale(m_previous);
            ::freelocale(m_utf8);
        }
    }
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    locale_t m_utf8;
    locale_t m_previous = static_cast<locale_t>(0);
};

// A partly written entry is removed unless it was put in place.
class TemporaryEntry {
public:
    explicit TemporaryEntry(std::filesystem::path path) : m_path(std::move(path)) {}
    ~TemporaryEntry() {
        if (!m_placed) ::unlink(m_path.c_str());
    }
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    void placed() { m_placed = true; }

private:
    std::filesystem::path m_path;
    bool m_placed = false;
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

// Creates the folders of `segments` below `target`, refusing to pass through a link.
Result<std::filesystem::path> make_folders(const std::filesystem::path& target,
                                           const std::vector<std::string>& segments,
                                           std::size_t count, const std::string& name) {
    std::filesystem::path current = target;
    for (std::size_t i = 0; i < count; ++i) {
        current /= segments[i];
        struct stat existing {};
        if (::lstat(current.c_str(), &existing) == 0) {
            if (S_ISLNK(existing.st_mode)) {
                return fail("extrair: Cannot extract through symlink " + name);
            }
            if (!S_ISDIR(existing.st_mode))
                return fail("extrair: " + name + ": " + os_error(ENOTDIR));
            continue;
        }
        if (errno != ENOENT) return fail("extrair: " + name + ": " + os_error(errno));
        if (::mkdir(current.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            return fail("extrair: " + name + ": " + os_error(errno));
        }
    }
    return current;
}

// Permission bits of the entry without setuid, setgid and sticky; the client executable is
// made startable when the archive carried no execute bit for it.
mode_t file_mode(archive_entry* entry, const std::vector<std::string>& segments) {
    mode_t mode = archive_entry_perm(entry) & 0777;
    const bool is_client =
        segments.size() == 2 && segments[0] + "/" + segments[1] == update::kClientExecutable;
    if (is_client && (mode & 0111) == 0) mode = kExecutableMode;
    return mode;
}

Result<void> write_file(archive* reader, archive_entry* entry, const std::filesystem::path& folder,
                        const std::vector<std::string>& segments, const std::string& name) {
    const std::filesystem::path destination = folder / segments.back();
    std::string pattern = (folder / ".vxextract-XXXXXX").string();
    FileDescriptor output(::mkstemp(pattern.data()));
    if (output.get() < 0) return fail("extrair: " + name + ": " + os_error(errno));
    TemporaryEntry temporary(pattern);

    std::array<char, kBlockSize> block{};
    while (true) {
        const la_ssize_t count = archive_read_data(reader, block.data(), block.size());
        if (count < 0) return fail("extrair: " + reader_error(reader));
        if (count == 0) break;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(count)) {
            const ssize_t written =
                ::write(output.get(), block.data() + done, static_cast<std::size_t>(count) - done);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return fail("extrair: " + name + ": " + os_error(errno));
            done += static_cast<std::size_t>(written);
        }
    }
    if (::fchmod(output.get(), file_mode(entry, segments)) != 0 || ::fsync(output.get()) != 0 ||
        ::close(output.release()) != 0) {
        return fail("extrair: " + name + ": " + os_error(errno));
    }
    // Renaming replaces a link standing at the destination instead of writing through it.
    if (std::rename(temporary.path().c_str(), destination.c_str()) != 0) {
        return fail("extrair: " + name + ": " + os_error(errno));
    }
    temporary.placed();
    sync_folder(folder);
    return success();
}

Result<void> extract_entry(archive* reader, archive_entry* entry,
                           const std::filesystem::path& target) {
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    auto segments = entry_segments(name);
    if (!segments) return fail(segments.error());

    // A link could make later entries land outside the target.
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_filetype(entry) == AE_IFLNK) {
        return fail("extrair: Link entries are not extracted: " + name);
    }
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
        auto folder = make_folders(target, segments.value(), segments->size(), name);
        if (!folder) return fail(folder.error());
        return success();
    }
    if (type != AE_IFREG) return fail("extrair: Unsupported entry type: " + name);
    if (segments->empty()) return fail("extrair: Entry has no name");

    auto folder = make_folders(target, segments.value(), segments->size() - 1, name);
    if (!folder) return fail(folder.error());
    return write_file(reader, entry, folder.value(), segments.value(), name);
}

}  // namespace

Result<void> extract_zip(const std::filesystem::path& archive_file,
                         const std::filesystem::path& target) {
    const Utf8LocaleScope utf8_names;

    FileDescriptor input(::open(archive_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) return fail("abrir zip: " + os_error(errno));

    ArchivePtr reader(archive_read_new(), &archive_read_free);
    if (!reader) return fail("zip: out of memory");
    // The seekable reader trusts the central directory, as the package's index.
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_fd(reader.get(), input.get(), kBlockSize) != ARCHIVE_OK) {
        return fail("zip: " + reader_error(reader.get()));
    }

    bool first = true;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // The central directory is read with the first header. A warning means the name could
        // not be converted, so it is not reliable either.
        if (status != ARCHIVE_OK) {
            const bool unreadable = first && status < ARCHIVE_WARN;
            return fail((unreadable ? "zip: " : "extrair: ") + reader_error(reader.get()));
        }
        first = false;
        if (auto extracted = extract_entry(reader.get(), entry, target); !extracted) {
            return fail(extracted.error());
        }
    }
    return success();
}

}  // namespace velmor::install
