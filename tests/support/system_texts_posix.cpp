#include <cerrno>
#include <system_error>

#include "support/system_texts.h"

namespace velmor::test {

std::string not_a_program_text() {
    return std::system_category().message(ENOEXEC);
}

std::string not_a_folder_text() {
    return std::system_category().message(ENOTDIR);
}

std::string folder_as_file_text() {
    return std::system_category().message(EISDIR);
}

}  // namespace velmor::test
