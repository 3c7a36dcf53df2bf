#include <gtest/gtest.h>
#include <sys/stat.h>

#include "install/installation_status.h"
#include "support/release_fixture.h"

namespace velmor::install {
namespace {

// A FIFO nobody writes to is unreadable, and reading it must not wait for a writer.
TEST(InstalledVersionFileOnLinux, AFifoIsUnreadableAndNeverWaitedFor) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "installed_version.txt").c_str(), 0644), 0);
    EXPECT_EQ(read_installed_version(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace velmor::install
