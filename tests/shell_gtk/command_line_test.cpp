#include "shell/gtk/command_line.h"

#include <gtest/gtest.h>

#include "shell/command_line_cases.h"

namespace velmor::shell::gtk {
namespace {

// The table the Windows build's option rules run too: both builds read these alike.
TEST(CommandLineOnLinux, ReadsEveryCommandLineAsTheOptionRulesDo) {
    expect_every_shared_case(parse_command_line);
}

TEST(CommandLineOnLinux, HelpNamesEachOptionsLetter) {
    auto line = parse_command_line("velmor-launcher", {}, kCaseOptions, "Summary.");
    ASSERT_TRUE(line.ok());
    EXPECT_NE(line->help.find("\n  -h, --help               Print this help and exit\n"),
              std::string::npos)
        << line->help;
    EXPECT_NE(line->help.find("\n  --verbose                Copy the log\n"), std::string::npos)
        << line->help;
    EXPECT_NE(line->help.find("\n  -v, --version            Print the version\n"),
              std::string::npos)
        << line->help;
}

// As the option rules lay it out for the Windows build.
TEST(CommandLineOnLinux, HelpIsLaidOutAsTheOptionRulesLayItOut) {
    auto line = parse_command_line("velmor-launcher", {}, kCaseOptions, "Summary.");
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line->help, kCaseHelp);
}

}  // namespace
}  // namespace velmor::shell::gtk
