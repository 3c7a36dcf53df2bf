#include "install/installation_status.h"

#include <gtest/gtest.h>

#include "support/release_fixture.h"

namespace velmor::install {
namespace {

TEST(InstalledVersionFile, ReadAsUtf8OrNothing) {
    test::TempDir dir;
    EXPECT_EQ(read_installed_version(dir.path()), std::nullopt);

    test::write_file(dir.path() / "installed_version.txt",
                     "\xEF\xBB\xBF"
                     "1.4.2\r\n");
    EXPECT_EQ(read_installed_version(dir.path()),
              "\xEF\xBB\xBF"
              "1.4.2");

    test::write_file(dir.path() / "installed_version.txt", "1.4\xFF");
    EXPECT_EQ(read_installed_version(dir.path()), std::nullopt);

    std::filesystem::remove(dir.path() / "installed_version.txt");
    std::filesystem::create_directory(dir.path() / "installed_version.txt");
    EXPECT_EQ(read_installed_version(dir.path()), std::nullopt);
}

TEST(DesktopStatusJson, FourKeysInOrder) {
    EXPECT_EQ(
        to_json(DesktopStatus{true, std::nullopt, "1.0", true}),
        R"({"installed":true,"local_version":null,"published_version":"1.0","update_available":true})");
    EXPECT_EQ(
        to_json(DesktopStatus{false, "ç", std::nullopt, false}),
        R"({"installed":false,"local_version":"ç","published_version":null,"update_available":false})");
}

}  // namespace
}  // namespace velmor::install
