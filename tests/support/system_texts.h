#pragma once

#include <string>

namespace velmor::test {

// The system's own texts the launcher passes on after its prefixes: strerror's on POSIX,
// FormatMessage's on Windows.

// Starting a file that is not a program.
[[nodiscard]] std::string not_a_program_text();
// A file standing where a folder is needed.
[[nodiscard]] std::string not_a_folder_text();
// A folder opened as a file.
[[nodiscard]] std::string folder_as_file_text();

}  // namespace velmor::test
