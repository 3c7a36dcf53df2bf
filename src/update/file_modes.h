#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmor::update {

inline constexpr mode_t kProgramMode = 0755;
inline constexpr mode_t kDataMode = 0644;

// What the launcher gives a file it writes: never writable by group or others (another account
// could then replace what the launcher starts), never set-id. The client executable can always
// be started.
[[nodiscard]] mode_t installed_mode(std::string_view path, mode_t wanted);

// The mode of a client file an update writes: a replaced file keeps its bits (`existing`, when
// the destination is a regular file); a new one is a program when its content starts with an
// ELF header or "#!", data otherwise. Both pass through installed_mode.
[[nodiscard]] mode_t update_mode(std::string_view path, std::optional<mode_t> existing,
                                 std::string_view content_head);

// The mode bits of the regular file standing at `destination`, if one does. Windows has no mode
// bits: there, never any.
[[nodiscard]] std::optional<mode_t> existing_mode(const std::filesystem::path& destination);

}  // namespace velmor::update
