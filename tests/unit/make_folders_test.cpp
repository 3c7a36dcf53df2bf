#include "base/make_folders.h"

#include <gtest/gtest.h>

#include "support/release_fixture.h"
#include "support/system_texts.h"

namespace velmor {
namespace {

using test::TempDir;

TEST(MakeFolders, MakesEveryMissingFolderAndSaysWhetherItMadeOne) {
    TempDir dir;
    const auto deep = dir.path() / "a" / "b" / "c";

    auto made = make_folders(deep);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_TRUE(made.value());
    EXPECT_TRUE(std::filesystem::is_directory(deep));

    for (const auto& present : {deep, dir.path() / "a", dir.path()}) {
        auto again = make_folders(present);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_FALSE(again.value()) << present;
    }
}

// The player reads this text after "criar dir: ": it must be the system's own, not the C
// library's "File exists".
TEST(MakeFolders, AFileInTheWayGivesTheSystemsNotAFolderText) {
    TempDir dir;
    test::write_file(dir.path() / "file", "x");
    for (const auto& blocked : {dir.path() / "file", dir.path() / "file" / "below",
                                dir.path() / "file" / "below" / "deeper"}) {
        auto made = make_folders(blocked);
        ASSERT_FALSE(made.ok()) << blocked;
        EXPECT_EQ(made.error(), test::not_a_folder_text()) << blocked;
    }
    EXPECT_EQ(test::read_file(dir.path() / "file"), "x");
}

}  // namespace
}  // namespace velmor
