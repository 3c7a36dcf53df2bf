#pragma once

#include <filesystem>
#include <string>

namespace velmor::test {

// The bytes of the test client program (support/test_client), to publish as bin/vxc.bin.
[[nodiscard]] std::string test_client_program();

// What started.txt holds once the test client ran in `folder` with no arguments.
[[nodiscard]] std::string test_client_report(const std::filesystem::path& folder);

}  // namespace velmor::test
