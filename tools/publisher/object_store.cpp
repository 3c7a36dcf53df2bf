/*
 * Keeps a flat folder of files named by the SHA-256 of their bytes. look_up verifies an object
 * against its name, put_copy_of adds one, and collect deletes those a set of kept names leaves
 * out. The class holds nothing but the folder's path, so each call reads the state from disk.
 * put_copy_of does not itself look for an existing object, so look_up belongs before it.
 */
#include "publisher/object_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/file_descriptor.h"
#include "publisher/file_digest.h"
#include "publisher/served_files.h"

namespace velmor::publisher {

namespace {

// A SHA-256 is 32 bytes, two digits each. kObjectNamePattern in the header spells out the same 64,
// so the two must agree.
constexpr std::size_t kHashDigits = 64;
// The unique part the durable file adds to a temporary name (mkostemp's six characters).
constexpr std::size_t kUniqueCharacters = 6;

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_unique_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The name velmor-publish gave an object while it was written before its temporaries had a name
// of their own (kTemporaryPrefix): ".<hash>.XXXXXX". Only a publisher of then, stopped between
// writing and renaming, left one.
bool is_leftover_temporary(std::string_view name) {
    // The full name has 1 + 64 + 1 + 6 = 72 characters: dots at positions 0 and 65, the hash from
    // 1 and the unique part from 66. The length is tested first, which keeps the later indexing
    // within the name.
    if (name.size() != 1 + kHashDigits + 1 + kUniqueCharacters || name.front() != '.' ||
        name[1 + kHashDigits] != '.') {
        return false;
    }
    const std::string_view unique = name.substr(1 + kHashDigits + 1);
    return ObjectStore::is_object_name(name.substr(1, kHashDigits)) &&
           std::all_of(unique.begin(), unique.end(), is_unique_character);
}

}  // namespace

bool ObjectStore::is_object_name(std::string_view name) {
    // Upper-case digits are refused, so that one hash has exactly one name.
    return name.size() == kHashDigits && std::all_of(name.begin(), name.end(), is_lower_hex);
}

Result<ObjectStore::Presence> ObjectStore::look_up(std::string_view hash,
                                                   std::uint64_t size) const {
    const std::filesystem::path object = m_folder / std::string(hash);
    struct stat status {};
    // lstat describes a link itself, so a dangling link is found here and refused below instead of
    // passing for an absent object.
    if (::lstat(object.c_str(), &status) != 0) {
        // Also the answer when the folder itself does not exist. Other errors, such as a denied
        // permission, say nothing about the object and so are failures.
        if (errno == ENOENT) return Presence::Absent;
        return fail("object " + object.string() + ": " + os_error(errno));
    }
    const auto other_bytes = [&](const std::string& held) {
        return fail("object " + object.string() +
                    " already holds other bytes than its name says (" + held +
                    "; this release's are " + std::to_string(size) +
                    " bytes); an object is never replaced: move the damaged one away and "
                    "publish again");
    };
    // A link is never followed: what it points to could change under a name that must not.
    if (!S_ISREG(status.st_mode)) {
        return fail("object " + object.string() + " is already there but is no regular file; " +
                    "an object is never replaced: move it away and publish again");
    }
    // A size that differs already tells, without reading the file.
    if (static_cast<std::uint64_t>(status.st_size) != size) {
        return other_bytes(std::to_string(status.st_size) + " bytes");
    }
    auto held = read_and_hash(object, nullptr);
    if (!held) {
        return fail("object " + object.string() +
                    " is already there but cannot be checked: " + held.error());
    }
    // The size is compared again because the file was read after lstat and may have changed in
    // between.
    if (held->size != size || held->hash != hash) {
        return other_bytes(std::to_string(held->size) + " bytes whose SHA-256 is " + held->hash);
    }
    return Presence::Present;
}

Result<void> ObjectStore::put_copy_of(const std::filesystem::path& source, std::string_view hash,
                                      FolderSyncs& later) const {
    const std::filesystem::path object = m_folder / std::string(hash);
    auto copy = create_served_beside(object);
    if (!copy) return fail("object " + object.string() + ": " + copy.error());
    auto copied = read_and_hash(source, &copy.value());
    if (!copied) return fail("object " + object.string() + ": " + copied.error());
    // Has to come before the commit: wrong bytes under this name would make look_up fail in later
    // runs.
    if (copied->hash != hash) {
        return fail("object " + object.string() + ": " + source.string() +
                    " changed while the release was published");
    }
    if (auto committed = copy->commit(later); !committed) {
        return fail("object " + object.string() + ": " + committed.error());
    }
    return success();
}

ObjectStore::Collection ObjectStore::collect(const std::set<std::string>& kept) const {
    Collection collection;
    std::error_code error;
    if (!std::filesystem::exists(m_folder, error)) {
        if (error) collection.problems.push_back(m_folder.string() + ": " + error.message());
        return collection;
    }
    // Returns true when this call deleted the file. One that had already gone gives false without
    // a problem, so it is not counted either.
    const auto remove = [&](const std::filesystem::path& path) {
        std::error_code removal_error;
        const bool removed = std::filesystem::remove(path, removal_error);
        if (removal_error)
            collection.problems.push_back(path.string() + ": " + removal_error.message());
        return removed;
    };
    // Listed first, removed after: a folder's listing that changes meanwhile may skip or repeat.
    std::vector<std::filesystem::directory_entry> entries;
    std::filesystem::directory_iterator listing(m_folder, error);
    for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        entries.push_back(*listing);
    }
    // An incomplete listing ends the collection before anything is removed.
    if (error) {
        collection.problems.push_back(m_folder.string() + ": " + error.message());
        return collection;
    }
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        // Never read: when the status cannot be had, the type is not `regular`, so the entry ends
        // up in `left_alone` and is not deleted.
        std::error_code status_error;
        // A link or a folder is nobody's object, whatever its name.
        const bool regular =
            entry.symlink_status(status_error).type() == std::filesystem::file_type::regular;
        if (regular && is_object_name(name)) {
            // A kept object stops in this branch too, and is neither counted nor reported as left
            // alone.
            if (!kept.contains(name) && remove(entry.path())) ++collection.removed;
        } else if (regular && is_leftover_temporary(name)) {
            if (remove(entry.path())) ++collection.leftovers_removed;
        } else {
            collection.left_alone.push_back(name);
        }
    }
    // Directory order is unspecified; sorting gives the same report for the same folder contents.
    std::sort(collection.left_alone.begin(), collection.left_alone.end());
    return collection;
}

}  // namespace velmor::publisher
