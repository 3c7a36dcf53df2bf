#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/read_only_file.h"
#include "base/sha256.h"
#include "support/release_fixture.h"
#include "update/verify_local_file.h"

namespace velmor::update {
namespace {

TEST(VerifyLocalFileOnLinux, AFifoAtThePathIsAnErrorAtOnce) {
    test::TempDir dir;
    // A FIFO nobody writes to: opening it for reading must not wait for a writer.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
    auto fifo = verify_local_file(dir.path() / "fifo", 0, sha256_hex(""));
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error(), kNotRegularFile);
}

}  // namespace
}  // namespace velmor::update
