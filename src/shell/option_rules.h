#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/command_line.h"

namespace velmor::shell {

// GLib's option rules, written out for a system without GLib, so that both builds read a command
// line alike. Reads the arguments after the program name (UTF-8): `--name` for a flag, `--name=V`
// or `--name V` for a text option (the last one given wins), the same for an optional-value
// option but `--name` alone when the next word starts with '-', `-n` for an option's letter
// (flags' letters together as `-nm`; an optional-value option has no letter), `--` ends the
// options. Fails with "Unknown option X", "Missing
// argument for X", "Option X takes no value" or "unexpected argument X". The help lists the
// options as GLib lists them.
[[nodiscard]] Result<CommandLine> parse_options(std::string_view program,
                                                const std::vector<std::string>& arguments,
                                                std::span<const OptionSpec> options,
                                                std::string_view summary);

}  // namespace velmor::shell
