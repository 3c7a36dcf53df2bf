#include "app/launch_options.h"

#include <gtest/gtest.h>

#include "app/setup_hook.h"
#include "support/fake_environment.h"

namespace velmor::app {
namespace {

using test::environment_of;

shell::CommandLine line_of(std::map<std::string, std::string, std::less<>> given) {
    return {std::move(given), ""};
}

TEST(LaunchOptions, SelfTestOptionsStandForTheirVariablesAndWinOverThem) {
    struct Case {
        const char* what;
        std::map<std::string, std::string, std::less<>> options;
        std::map<std::string, std::string> variables;
        std::optional<std::string> mode;  // what the setup hook reads
        std::optional<std::string> dir;   // what the install test reads
    };
    const Case cases[] = {
        {"neither", {}, {}, std::nullopt, std::nullopt},
        {"variables alone",
         {},
         {{"VELMOR_SELFTEST", "install"}, {"VELMOR_SELFTEST_DIR", "/v"}},
         "install",
         "/v"},
        {"options alone",
         {{"self-test", "download"}, {"self-test-dir", "/o"}},
         {},
         "download",
         "/o"},
        {"the empty mode still starts a run", {{"self-test", ""}}, {}, "", std::nullopt},
        {"options win",
         {{"self-test", "install"}, {"self-test-dir", "/o"}},
         {{"VELMOR_SELFTEST", "download"}, {"VELMOR_SELFTEST_DIR", "/v"}},
         "install",
         "/o"},
        {"one option, the other variable",
         {{"self-test-dir", "/o"}},
         {{"VELMOR_SELFTEST", "install"}},
         "install",
         "/o"},
        {"a mode that is not UTF-8 is no mode, from either side",
         {{"self-test", "\xff"}},
         {},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const LaunchOptions options = read_launch_options(line_of(c.options));
        const EnvironmentLookup environment =
            with_launch_options(environment_of(c.variables), options);
        EXPECT_EQ(selftest_mode(environment), c.mode) << c.what;
        EXPECT_EQ(environment("VELMOR_SELFTEST_DIR"), c.dir) << c.what;
    }
}

// -h and -v as most programs take them; nothing else has a letter, so that none is taken by
// mistake for another.
TEST(LaunchOptions, HelpAndVersionHaveTheirLetters) {
    struct Case {
        std::string_view name;
        shell::OptionKind kind;
        char letter;
    };
    const Case cases[] = {
        {"help", shell::OptionKind::Flag, 'h'},
        {"version", shell::OptionKind::Flag, 'v'},
        {"verbose", shell::OptionKind::Flag, 0},
        {"verify", shell::OptionKind::Flag, 0},
        {"repair", shell::OptionKind::Flag, 0},
        {"self-test", shell::OptionKind::Text, 0},
        {"self-test-dir", shell::OptionKind::Text, 0},
        {"diagnose", shell::OptionKind::OptionalText, 0},
    };
    const auto options = launcher_options();
    ASSERT_EQ(options.size(), std::size(cases));
    for (std::size_t i = 0; i < options.size(); ++i) {
        EXPECT_EQ(options[i].name, cases[i].name);
        EXPECT_EQ(options[i].kind, cases[i].kind) << cases[i].name;
        EXPECT_EQ(options[i].short_name, cases[i].letter) << cases[i].name;
    }
}

TEST(LaunchOptions, OtherNamesReadThroughAndFlagsAreRead) {
    const LaunchOptions options =
        read_launch_options(line_of({{"verbose", ""}, {"self-test", "install"}}));
    EXPECT_TRUE(options.verbose);
    EXPECT_FALSE(options.help);
    EXPECT_FALSE(options.version);
    EXPECT_FALSE(options.verify);
    EXPECT_FALSE(options.repair);
    const EnvironmentLookup environment =
        with_launch_options(environment_of({{"LOCALAPPDATA", "/l"}}), options);
    EXPECT_EQ(environment("LOCALAPPDATA"), "/l");
    EXPECT_EQ(environment("HOME"), std::nullopt);
}

// --diagnose alone asks for the default file: an empty text, not a missing option.
TEST(LaunchOptions, DiagnoseKeepsItsFileOrNone) {
    EXPECT_EQ(read_launch_options(line_of({})).diagnose, std::nullopt);
    EXPECT_EQ(read_launch_options(line_of({{"diagnose", ""}})).diagnose, "");
    EXPECT_EQ(read_launch_options(line_of({{"diagnose", "r.txt"}})).diagnose, "r.txt");
}

// A client command runs without a window: one at a time, and never with the self-test, which runs
// beside the window. Refused as a command line the launcher does not take.
TEST(LaunchOptions, ClientCommandsTakeNoOtherCommand) {
    struct Case {
        std::map<std::string, std::string, std::less<>> options;
        std::string failure;  // empty: taken
    };
    const Case cases[] = {
        {{{"verify", ""}}, ""},
        {{{"repair", ""}, {"verbose", ""}}, ""},
        {{{"self-test", "install"}, {"self-test-dir", "/t"}}, ""},
        {{{"verify", ""}, {"repair", ""}}, "--verify and --repair cannot be given together"},
        {{{"verify", ""}, {"self-test", "install"}},
         "--verify cannot be given with --self-test or --self-test-dir"},
        {{{"repair", ""}, {"self-test-dir", "/t"}},
         "--repair cannot be given with --self-test or --self-test-dir"},
        {{{"diagnose", ""}, {"verify", ""}}, "--verify cannot be given with --diagnose"},
        {{{"diagnose", "r.txt"}, {"repair", ""}}, "--repair cannot be given with --diagnose"},
    };
    for (const Case& c : cases) {
        const auto checked = check_combination(read_launch_options(line_of(c.options)));
        EXPECT_EQ(checked.ok() ? "" : checked.error(), c.failure) << (c.options.begin()->first);
    }
}

}  // namespace
}  // namespace velmor::app
