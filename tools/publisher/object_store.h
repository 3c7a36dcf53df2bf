#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/durable_file.h"
#include "base/result.h"

namespace velmor::publisher {

// The update server's immutable objects (client/objects): every client file, bootstrap package
// and block index of every release, each named by the SHA-256 of its bytes. An object is written
// once and never replaced, so a cache may keep it forever and releases holding the same bytes
// share it.
class ObjectStore {
public:
    explicit ObjectStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }

    // An object's name, 64 lower-case hexadecimal digits, as a regular expression, for those who
    // list a copy of the folder.
    static constexpr std::string_view kObjectNamePattern = "^[0-9a-f]{64}$";
    // Whether `name` is an object's.
    [[nodiscard]] static bool is_object_name(std::string_view name);

    enum class Presence { Absent, Present };
    // Whether the object `hash` is there. One that is there must hold `size` bytes whose SHA-256
    // is `hash`; other bytes are a failure naming it, since an object is never replaced.
    [[nodiscard]] Result<Presence> look_up(std::string_view hash, std::uint64_t size) const;

    // Writes the object `hash` as a copy of `source` through a durable file, whose folder flush
    // joins `later`. The copy is hashed as it is made: one that is not `hash`'s bytes is dropped.
    [[nodiscard]] Result<void> put_copy_of(const std::filesystem::path& source,
                                           std::string_view hash, FolderSyncs& later) const;

    struct Collection {
        std::size_t removed = 0;              // objects no kept manifest names
        std::size_t leftovers_removed = 0;    // temporary files of a publisher stopped half way
        std::vector<std::string> left_alone;  // names that are neither, untouched
        std::vector<std::string> problems;    // what could not be removed or listed, and why
    };
    // Removes every object whose name is not in `kept` and the temporary files a publisher
    // stopped half way left behind; anything else in the folder is left alone and named.
    [[nodiscard]] Collection collect(const std::set<std::string>& kept) const;

private:
    std::filesystem::path m_folder;
};

}  // namespace velmor::publisher
