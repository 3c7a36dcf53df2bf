#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace velmor::update {

// The highest serial a target directory has accepted, kept there in decimal. Written only after
// a successful update run, so a release refused or cut short never raises it.
inline constexpr std::string_view kAcceptedSerialFile = "release_serial.txt";

// The accepted serial of `folder`; nothing when the file is missing; a failure when it cannot
// be read, is a link, or does not hold a serial (the protection it gives must not vanish
// silently). Only its first bytes are ever read.
[[nodiscard]] Result<std::optional<std::uint64_t>> read_accepted_serial(
    const std::filesystem::path& folder);

// Replaces the file whole (a durable file) with `serial`.
[[nodiscard]] Result<void> record_accepted_serial(const std::filesystem::path& folder,
                                                  std::uint64_t serial);

}  // namespace velmor::update
