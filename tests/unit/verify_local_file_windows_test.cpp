#include <winsock2.h>
// After winsock2.h, as the test servers' library wants.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/sha256.h"
#include "base/windows_text.h"
#include "support/release_fixture.h"
#include "update/verify_local_file.h"

namespace velmor::update {
namespace {

// Windows opens no folder as a file: the system's own text for that.
TEST(VerifyLocalFileOnWindows, AFolderAtThePathIsAnError) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder");
    auto folder = verify_local_file(dir.path() / "folder", 4096, sha256_hex(""));
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), windows_error_text(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace velmor::update
