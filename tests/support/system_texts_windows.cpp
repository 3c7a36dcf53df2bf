#include <windows.h>

#include "base/windows_text.h"
#include "support/system_texts.h"

namespace velmor::test {

std::string not_a_program_text() {
    return windows_error_text(ERROR_BAD_EXE_FORMAT);
}

std::string not_a_folder_text() {
    return windows_error_text(ERROR_DIRECTORY);
}

std::string folder_as_file_text() {
    return windows_error_text(ERROR_ACCESS_DENIED);
}

}  // namespace velmor::test
