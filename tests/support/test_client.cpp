#include "support/test_client.h"

#include "base/utf8_path.h"
#include "support/release_fixture.h"

namespace velmor::test {

std::string test_client_program() {
    return read_file(path_from_utf8(VELMOR_TEST_CLIENT));
}

std::string test_client_report(const std::filesystem::path& folder) {
    return utf8_of(std::filesystem::canonical(folder)) + "\narguments 0\n";
}

}  // namespace velmor::test
