#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/sha256.h"
#include "support/release_fixture.h"
#include "update/verify_local_file.h"

namespace velmor::update {
namespace {

TEST(VerifyLocalFileOnLinux, AFolderOrAFifoAtThePathIsAnError) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder");
    auto folder = verify_local_file(dir.path() / "folder", 4096, sha256_hex(""));
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Is a directory");

    // A FIFO nobody writes to: opening it for reading must not wait for a writer.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
    auto fifo = verify_local_file(dir.path() / "fifo", 0, sha256_hex(""));
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error(), "not a regular file");
}

}  // namespace
}  // namespace velmor::update
