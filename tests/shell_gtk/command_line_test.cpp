#include "shell/gtk/command_line.h"

#include <gtest/gtest.h>

#include <array>

namespace velmor::shell::gtk {
namespace {

constexpr std::array kOptions{
    OptionSpec{"help", OptionKind::Flag, "", "Print this help and exit", 'h'},
    OptionSpec{"self-test", OptionKind::Text, "MODE", "Run the self-test", 's'},
    OptionSpec{"verbose", OptionKind::Flag, "", "Copy the log", 0},
    OptionSpec{"version", OptionKind::Flag, "", "Print the version", 'v'},
};

// The options read, "name=value" each, or the failure's text.
std::string outcome(const std::vector<std::string>& arguments) {
    auto line = parse_command_line("velmor-launcher", arguments, kOptions, "Summary.");
    if (!line) return line.error();
    std::string text;
    for (const auto& [name, value] : line->given)
        text += (text.empty() ? "" : " ") + name + "=" + value;
    return text;
}

// As the Windows parser's table has them: both builds read letters and flags alike.
TEST(CommandLineOnLinux, ReadsLettersAndRefusesAValueForAFlag) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"--help"}, "help="},
        {{"-h"}, "help="},
        {{"-hv"}, "help= version="},
        {{"-h", "-v"}, "help= version="},
        {{"-s", "install"}, "self-test=install"},
        {{"-vs", "install"}, "self-test=install version="},
        {{"--self-test", "download"}, "self-test=download"},
        {{"--self-test", "--version=1"}, "self-test=--version=1"},
        {{"--self-test=a=b"}, "self-test=a=b"},
        {{"--verbose", "--"}, "verbose="},
        {{"-x"}, "Unknown option -x"},
        {{"-hx"}, "Unknown option -hx"},
        {{"-s"}, "Missing argument for -s"},
        {{"-sv", "install"}, "self-test=install version="},
        {{"-H"}, "Unknown option -H"},
        {{"--self-test"}, "Missing argument for --self-test"},
        {{"--version=1"}, "Option --version takes no value"},
        {{"--help=yes"}, "Option --help takes no value"},
        {{"--verbose=", "--help"}, "Option --verbose takes no value"},
        {{"surplus"}, "unexpected argument surplus"},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& word : c.arguments)
            words += " " + word;
        EXPECT_EQ(outcome(c.arguments), c.expected) << words;
    }
}

TEST(CommandLineOnLinux, HelpNamesEachOptionsLetter) {
    auto line = parse_command_line("velmor-launcher", {}, kOptions, "Summary.");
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

}  // namespace
}  // namespace velmor::shell::gtk
