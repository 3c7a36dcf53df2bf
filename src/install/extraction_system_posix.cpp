#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/file_descriptor.h"
#include "install/extraction_system.h"

namespace velmor::install {

namespace {

constexpr mode_t kFolderMode = 0755;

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

}  // namespace

struct PackageInput::State {
    Utf8LocaleScope utf8_names;
    FileDescriptor file;
};

PackageInput::PackageInput(std::unique_ptr<State> state) : m_state(std::move(state)) {}
PackageInput::PackageInput(PackageInput&&) noexcept = default;
PackageInput& PackageInput::operator=(PackageInput&&) noexcept = default;
PackageInput::~PackageInput() = default;

Result<PackageInput> PackageInput::open(const std::filesystem::path& file, archive* reader,
                                        std::size_t block_size) {
    auto state = std::make_unique<State>();
    state->file = FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!state->file.valid()) return fail("abrir zip: " + os_error(errno));
    if (archive_read_open_fd(reader, state->file.get(), block_size) != ARCHIVE_OK) {
        const char* text = archive_error_string(reader);
        return fail("zip: " + std::string(text != nullptr ? text : "unknown archive error"));
    }
    return PackageInput(std::move(state));
}

std::string entry_name(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name != nullptr ? name : "";
}

Result<FolderEntry> folder_entry_at(const std::filesystem::path& path) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) != 0) {
        if (errno == ENOENT) return FolderEntry::Missing;
        return fail(os_error(errno));
    }
    if (S_ISLNK(existing.st_mode)) return FolderEntry::Link;
    return S_ISDIR(existing.st_mode) ? FolderEntry::Folder : FolderEntry::Other;
}

Result<void> make_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) return fail(os_error(errno));
    return success();
}

std::string not_a_folder_text() {
    return os_error(ENOTDIR);
}

}  // namespace velmor::install
