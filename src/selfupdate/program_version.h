#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "selfupdate/launcher_version.h"

namespace velmor::selfupdate {

// Why a file says no version of its own.
enum class ProgramVersionFault {
    NotAProgram,        // not a Windows program (PE) whose headers can be read
    NoVersionResource,  // a program without a readable version resource
    Unreadable,         // the file could not be read
};

// The version a Windows program carries in its version resource (the product version of its
// VS_FIXEDFILEINFO, four numbers), which Windows shows in its properties and which the launcher's
// build writes from the version it says it is. Read from the bytes, never by running the file.
using ProgramVersion = std::variant<LauncherVersion, ProgramVersionFault>;

// The bytes at `offset`, at most `length` of them: fewer past the end, none on a failure.
using ReadProgramBytes =
    std::function<std::optional<std::string>(std::uint64_t offset, std::size_t length)>;

[[nodiscard]] ProgramVersion read_program_version(const ReadProgramBytes& read);

// The same for a file on disk.
[[nodiscard]] ProgramVersion read_program_version(const std::filesystem::path& program);

}  // namespace velmor::selfupdate
