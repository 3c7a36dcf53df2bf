#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace velmor {

// A file that every write goes to the end of, shared with other writers (two launchers may write
// one log): the log's file.
class AppendFile {
public:
    // Opens or creates `path` in its existing folder, the file readable and writable by its
    // owner only and the folder made one only the owner may enter (on Windows, where a user's
    // own folders already are private, as the folder's rules give), never through a link at the
    // path. Failures are the system's text after "abrir <file>: ".
    [[nodiscard]] static Result<AppendFile> open_private(const std::filesystem::path& path);

    ~AppendFile();
    AppendFile(AppendFile&&) noexcept;
    AppendFile& operator=(AppendFile&&) noexcept;

    // Its size on the disk now; nothing when the system cannot say.
    [[nodiscard]] std::optional<std::uint64_t> size() const;
    // All of `data` at the end, as far as the system lets it: a log never fails its caller.
    void append(std::string_view data) noexcept;

private:
    struct Handle;
    explicit AppendFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

// To the standard error stream, as far as it takes it.
void write_to_standard_error(std::string_view data) noexcept;

}  // namespace velmor
