#pragma once

#include <cstdint>
#include <string_view>

namespace velmor {

// What a long operation (an installation, an update) tells whoever watches it. Calls come from
// the operation's own thread, in order. Watching never fails the operation: implementations
// swallow their own failures, hence noexcept.
class Progress {
public:
    virtual ~Progress() = default;

    // A new stage of the work, in the words the player reads ("verificando arquivos…").
    virtual void stage(std::string_view text) noexcept = 0;

    // The body of a download starts now: `declared_length` bytes, 0 when none was declared.
    virtual void download_started(std::uint64_t declared_length) noexcept = 0;
    // `length` more bytes of that download have been written.
    virtual void bytes_written(std::uint64_t length) noexcept = 0;

    // File `index` (zero-based) of the `count` files to fetch is about to be fetched.
    virtual void file_started(std::uint64_t index, std::uint64_t count) noexcept = 0;
    // All `count` files are in place.
    virtual void files_done(std::uint64_t count) noexcept = 0;
};

// For runs nobody watches.
class NoProgress final : public Progress {
public:
    void stage(std::string_view) noexcept override {}
    void download_started(std::uint64_t) noexcept override {}
    void bytes_written(std::uint64_t) noexcept override {}
    void file_started(std::uint64_t, std::uint64_t) noexcept override {}
    void files_done(std::uint64_t) noexcept override {}
};

}  // namespace velmor
