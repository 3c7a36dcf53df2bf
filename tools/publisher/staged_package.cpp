/*
 * Builds the bootstrap package from the staged copies, then proves it by unpacking it into a
 * scratch folder and comparing the files with their published records. The package is written
 * beside its destination and flushed, then read back for its digest and for the check. It comes
 * back as a StagedPiece still to be renamed. The scratch folder belongs to an object whose
 * destructor removes it, on success and failure alike.
 */
#include "publisher/staged_package.h"

#include <stdlib.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "base/file_descriptor.h"
#include "install/zip_extract.h"
#include "publisher/bootstrap_package.h"
#include "publisher/file_digest.h"
#include "publisher/served_files.h"
#include "update/verify_local_file.h"

namespace velmor::publisher {

namespace {

// A folder removed with its content when the scope ends.
class ScratchFolder {
public:
    static Result<ScratchFolder> create_in(const std::filesystem::path& parent) {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and
        // afterwards `pattern` holds the real folder name.
        std::string pattern = (parent / (std::string(kTemporaryPrefix) + "check-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return fail(parent.string() + ": " + os_error(errno));
        }
        return ScratchFolder(pattern);
    }
    ~ScratchFolder() {
        // A destructor must not throw, so the error_code form is used and a failed removal is
        // ignored. An empty path marks an object that was moved from and owns no folder.
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    // The source is emptied explicitly, because otherwise its destructor could remove the folder
    // while the new owner still uses it.
    ScratchFolder(ScratchFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    explicit ScratchFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

// Unpacks the package with the launcher's extractor and checks every file as the launcher's
// update would, so a package the launcher would refuse or unpack differently is never published.
// The package holds the listed files and nothing else, so they are its whole budget.
Result<void> check_package(const std::filesystem::path& package, const nlohmann::json& files,
                           std::uint64_t listed_bytes,
                           const std::filesystem::path& scratch_parent) {
    // Declared before any extraction, so each return below also clears away a partly unpacked
    // package.
    auto scratch = ScratchFolder::create_in(scratch_parent);
    if (!scratch) return fail(scratch.error());
    if (auto extracted = install::extract_zip(package, scratch->path(), listed_bytes); !extracted) {
        return fail("the launcher cannot unpack the package: " + extracted.error().text);
    }
    for (const auto& [path, record] : files.items()) {
        auto current = update::verify_local_file(scratch->path() / path,
                                                 record.at("size").get<std::uint64_t>(),
                                                 record.at("hash").get<std::string>());
        // Two outcomes are kept apart: an error means the file could not be checked, while false
        // means it was checked and does not match its record.
        if (!current) return fail("checking the package: " + path + ": " + current.error());
        if (!current.value()) return fail("the package does not reproduce " + path);
    }
    return success();
}

}  // namespace

Result<StagedPiece> stage_package(const std::vector<ClientFile>& tree, const StagedFiles& staged,
                                  const std::filesystem::path& destination,
                                  const std::filesystem::path& scratch_parent) {
    std::vector<ClientFile> copies;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        // `tree` and `staged.files` must have the same order and length. The path and mode come
        // from the tree but the content comes from the staged copy, so a client file edited since
        // staging cannot change the package.
        copies.push_back({tree[i].path, staged.files[i].file.path(), tree[i].mode});
    }
    auto package = create_served_beside(destination);
    if (!package) return fail(destination.string() + ": " + package.error());
    if (auto written = write_bootstrap_package(copies, package.value()); !written) {
        return fail("bootstrap package: " + written.error());
    }
    // Must come before the package is read back by path, for the digest and by the extractor.
    if (auto synced = package->sync(); !synced) {
        return fail(destination.string() + ": " + synced.error());
    }
    // The null pointer asks for the digest alone, with no second copy written.
    auto digest = read_and_hash(package->path(), nullptr);
    if (!digest) return fail(digest.error());
    if (auto checked = check_package(package->path(), staged.listed, staged.bytes, scratch_parent);
        !checked) {
        return fail(checked.error());
    }
    return StagedPiece{std::move(package).value(), destination, digest->size, digest->hash};
}

}  // namespace velmor::publisher
