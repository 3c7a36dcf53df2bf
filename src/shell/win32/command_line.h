#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/command_line.h"

namespace velmor::shell::win32 {

// Reads the arguments after the program name (UTF-8, as the entry point converts them from the
// system's UTF-16) the way the Linux build's parser reads them: `--name` for a flag, `--name=V`
// or `--name V` for a text option (the last one given wins), `-n` for an option's letter (flags'
// letters together as `-nm`), `--` ends the options. Fails with
// "Unknown option X", "Missing argument for X", "Option X takes no value" or "unexpected
// argument X". The help lists the options as the Linux build's does.
[[nodiscard]] Result<CommandLine> parse_command_line(std::string_view program,
                                                     const std::vector<std::string>& arguments,
                                                     std::span<const OptionSpec> options,
                                                     std::string_view summary);

}  // namespace velmor::shell::win32
