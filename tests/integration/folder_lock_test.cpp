#include "base/folder_lock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/release_fixture.h"

namespace velmor {
namespace {

using test::TempDir;

// The lock belongs to the open file: a second holder, even in this process, is refused as long
// as the first lives, and let in once it lets go.
TEST(FolderLock, OneHolderAtATimeUntilItLetsGo) {
    TempDir folder;
    const auto file = folder.path() / "held.lock";
    auto first = FolderLock::take(file);
    ASSERT_TRUE(first.ok()) << first.error().system_text;

    auto second = FolderLock::take(file);
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().held_elsewhere);
    auto waited = FolderLock::wait(file, std::chrono::milliseconds(0));
    ASSERT_FALSE(waited.ok());
    EXPECT_TRUE(waited.error().held_elsewhere);

    first->release();
    EXPECT_TRUE(FolderLock::take(file).ok());
    EXPECT_TRUE(FolderLock::wait(file, std::chrono::milliseconds(0)).ok());
}

// A file that cannot be made is the system's refusal, not another holder's: waiting does not
// help.
TEST(FolderLock, AFileThatCannotBeMadeIsRefusedWithTheSystemsText) {
    TempDir folder;
    auto lock = FolderLock::wait(folder.path() / "missing" / "held.lock", std::chrono::minutes(1));
    ASSERT_FALSE(lock.ok());
    EXPECT_FALSE(lock.error().held_elsewhere);
    EXPECT_FALSE(lock.error().system_text.empty());
}

}  // namespace
}  // namespace velmor
