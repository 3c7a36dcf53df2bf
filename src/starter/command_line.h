#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::starter {

// The arguments of a Windows command line as they were written, after the program's name and
// the blanks that follow it: a program splits its own command line, so passing the text on
// keeps every argument, its quotes and backslashes, exactly as the starter got it.
[[nodiscard]] std::wstring_view arguments_as_written(std::wstring_view command_line);

// The command line that starts `program` with those arguments.
[[nodiscard]] std::wstring command_line_for(const std::filesystem::path& program,
                                            std::wstring_view arguments);

}  // namespace velmor::starter
