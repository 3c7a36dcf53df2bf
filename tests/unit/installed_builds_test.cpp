#include "selfupdate/installed_builds.h"

#include <gtest/gtest.h>

#include "selfupdate/launcher_version.h"
#include "support/release_fixture.h"

namespace velmor::selfupdate {
namespace {

LauncherVersion version(std::string_view text) {
    return LauncherVersion::read(text).value();
}

TEST(LauncherVersion, ComparesNumberByNumber) {
    struct Case {
        std::string_view older;
        std::string_view newer;
    };
    for (const Case& c : std::initializer_list<Case>{{"3.9.1", "3.10.0"},
                                                     {"3.0.0", "3.0.1"},
                                                     {"2.99", "3"},
                                                     {"3.1", "3.1.1"},
                                                     {"009.1", "10.0"}}) {
        EXPECT_LT(version(c.older), version(c.newer)) << c.older << " < " << c.newer;
        EXPECT_GT(version(c.newer), version(c.older)) << c.newer << " > " << c.older;
    }
    EXPECT_EQ(version("3.1"), version("3.1.0"));
    EXPECT_EQ(version("3.1.0").text(), "3.1.0");
}

TEST(LauncherVersion, TakesOnlyNumbersJoinedByDots) {
    for (std::string_view text : {"", ".", "3.", ".3", "3..1", "3.1-beta", "v3", "3.1.0 ", "+3",
                                  "-1", "1.2.3.4.5", "1234567890", "3.1/../..", "3,1", "３"}) {
        EXPECT_FALSE(LauncherVersion::read(text)) << '"' << text << '"';
    }
    for (std::string_view text : {"3", "3.0.0", "1.2.3.4", "999999999.0"}) {
        EXPECT_TRUE(LauncherVersion::read(text)) << text;
    }
}

InstalledBuild build(std::string_view text, bool started, bool failed = false) {
    return {.version = version(text), .started = started, .failed = failed};
}

TEST(StartChoice, TriesTheNewestBuildThatHasNotFailedWithTheLastGoodOneBehindIt) {
    struct Case {
        const char* what;
        std::vector<InstalledBuild> builds;  // newest first
        std::optional<std::string_view> first;
        std::optional<std::string_view> fallback;
    };
    const Case cases[] = {
        {"nothing installed", {}, std::nullopt, std::nullopt},
        {"one good build", {build("3.0.0", true)}, "3.0.0", std::nullopt},
        {"a fresh install, never started", {build("3.0.0", false)}, "3.0.0", std::nullopt},
        {"a staged build on trial", {build("3.1.0", false), build("3.0.0", true)}, "3.1.0", "3.0.0"},
        {"a staged build that started", {build("3.1.0", true), build("3.0.0", true)}, "3.1.0",
         std::nullopt},
        {"a failed build is passed over",
         {build("3.2.0", false, true), build("3.1.0", true), build("3.0.0", true)}, "3.1.0",
         std::nullopt},
        {"the fallback is the newest good one below",
         {build("3.2.0", false), build("3.1.5", false), build("3.1.0", true), build("3.0.0", true)},
         "3.2.0", "3.1.0"},
        {"a build marked both started and failed is failed",
         {build("3.1.0", true, true), build("3.0.0", true)}, "3.0.0", std::nullopt},
        {"every build failed", {build("3.1.0", false, true)}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const StartChoice choice = choose_start(c.builds);
        ASSERT_EQ(choice.first.has_value(), c.first.has_value()) << c.what;
        if (c.first) {
            EXPECT_EQ(choice.first->version.text(), *c.first) << c.what;
        }
        ASSERT_EQ(choice.fallback.has_value(), c.fallback.has_value()) << c.what;
        if (c.fallback) {
            EXPECT_EQ(choice.fallback->version.text(), *c.fallback) << c.what;
        }
    }
}

void write(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    test::write_file(path, "x");
}

TEST(InstalledBuilds, AreTheVersionFoldersHoldingTheProgramAndTheirMarkers) {
    const test::TempDir root;
    const InstallLayout layout(root.path());
    write(layout.starter());
    write(layout.program(version("3.0.0")));
    write(layout.build_folder(version("3.0.0")) / "started");
    write(layout.program(version("3.10.0")));
    write(layout.build_folder(version("3.10.0")) / "failed");
    write(layout.program(version("3.9.1")));
    // Not builds: a folder being staged, a folder not named as a version, a file.
    std::filesystem::create_directories(layout.build_folder(version("4.0.0")));
    write(layout.builds() / "4.1.0" / ".velmor-launcher.exe.download");
    write(layout.builds() / "old" / "velmor-launcher.exe");
    write(layout.builds() / "5.0.0");

    const std::vector<InstalledBuild> builds = list_installed_builds(layout);
    ASSERT_EQ(builds.size(), 3u);
    EXPECT_EQ(builds[0].version.text(), "3.10.0");
    EXPECT_TRUE(builds[0].failed);
    EXPECT_EQ(builds[1].version.text(), "3.9.1");
    EXPECT_FALSE(builds[1].started);
    EXPECT_EQ(builds[2].version.text(), "3.0.0");
    EXPECT_TRUE(builds[2].started);

    ASSERT_TRUE(mark_build(layout, version("3.9.1"), kStartedMarker));
    EXPECT_TRUE(list_installed_builds(layout)[1].started);

    const auto removed = remove_builds_older_than(layout, version("3.9.1"));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].text(), "3.0.0");
    EXPECT_FALSE(std::filesystem::exists(layout.build_folder(version("3.0.0"))));
    EXPECT_TRUE(std::filesystem::exists(layout.program(version("3.9.1"))));
    EXPECT_TRUE(std::filesystem::exists(layout.program(version("3.10.0"))));
}

TEST(InstallLayout, IsFoundOnlyFromAProgramInItsVersionsFolderUnderTheStarter) {
    const test::TempDir root;
    const InstallLayout layout(root.path());
    write(layout.starter());
    write(layout.program(version("3.0.0")));

    auto found = find_install_layout(layout.program(version("3.0.0")), version("3.0.0"));
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->root(), root.path());

    for (const std::filesystem::path& program :
         {layout.program(version("3.0.0")), root.path() / "velmor-launcher.exe",
          root.path() / "build" / "velmor-launcher.exe"}) {
        auto other = find_install_layout(program, version("3.0.1"));
        ASSERT_FALSE(other) << program;
        EXPECT_EQ(other.error(), "não é um launcher instalado: " + program.string());
    }
    std::filesystem::remove(layout.starter());
    EXPECT_FALSE(find_install_layout(layout.program(version("3.0.0")), version("3.0.0")));
}

}  // namespace
}  // namespace velmor::selfupdate
