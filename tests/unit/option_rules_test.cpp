#include "shell/option_rules.h"

#include <gtest/gtest.h>

#include "shell/command_line_cases.h"

namespace velmor::shell {
namespace {

TEST(OptionRules, ReadEveryCommandLineAsGLibDoes) {
    expect_every_shared_case(parse_options);
}

// Two failures whose text is not GLib's: GLib names the whole word ("--no-such-option=1"), and
// after "--" it names the "--" itself. Both end the launcher with 2 alike.
TEST(OptionRules, NameTheOptionAndTheArgumentAfterTheEnd) {
    const CommandLineCase cases[] = {
        {{"--no-such-option=1"}, "Unknown option --no-such-option"},
        {{"--", "--help"}, "unexpected argument --help"},
    };
    expect_outcomes(parse_options, cases);
}

TEST(OptionRules, HelpListsEveryOptionInColumns) {
    auto line = parse_options("velmor-launcher", {}, kCaseOptions, "Summary.");
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line->help, kCaseHelp);
}

}  // namespace
}  // namespace velmor::shell
