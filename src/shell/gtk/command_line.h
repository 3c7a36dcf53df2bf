#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/command_line.h"

namespace velmor::shell::gtk {

// Reads the arguments after the program name with GLib's option parser. A Text option's value is
// taken byte for byte, as an environment variable would be. Fails with the parser's message for
// an unknown option, a missing value or an argument that is not an option.
[[nodiscard]] Result<CommandLine> parse_command_line(std::string_view program,
                                                     const std::vector<std::string>& arguments,
                                                     std::span<const OptionSpec> options,
                                                     std::string_view summary);

}  // namespace velmor::shell::gtk
