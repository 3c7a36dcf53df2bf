#include "shell/win32/command_line.h"

#include <gtest/gtest.h>

#include <array>

namespace velmor::shell::win32 {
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

TEST(CommandLineOnWindows, ReadsOptionsAsTheLinuxBuildDoes) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"--help"}, "help="},
        {{"--verbose", "--self-test=install"}, "self-test=install verbose="},
        {{"--self-test", "download"}, "self-test=download"},
        // The value is taken byte for byte, whatever it looks like.
        {{"--self-test", "--verbose"}, "self-test=--verbose"},
        {{"--self-test=", "--verbose"}, "self-test= verbose="},
        {{"--self-test=a=b"}, "self-test=a=b"},
        {{"--self-test=Jo\xC3\xA3o"}, "self-test=Jo\xC3\xA3o"},
        {{"--self-test=one", "--self-test=two"}, "self-test=two"},
        {{"--verbose", "--"}, "verbose="},
        {{"--no-such-option"}, "Unknown option --no-such-option"},
        {{"--no-such-option=1"}, "Unknown option --no-such-option"},
        {{"-x"}, "Unknown option -x"},
        {{"-h"}, "help="},
        {{"-hv"}, "help= version="},
        {{"-h", "-v"}, "help= version="},
        {{"-s", "install"}, "self-test=install"},
        {{"-vs", "install"}, "self-test=install version="},
        {{"-s"}, "Missing argument for -s"},
        {{"-sv", "install"}, "self-test=install version="},
        {{"-hx"}, "Unknown option -hx"},
        {{"-H"}, "Unknown option -H"},
        {{"--version=1"}, "Option --version takes no value"},
        {{"--self-test"}, "Missing argument for --self-test"},
        {{"--help=yes"}, "Option --help takes no value"},
        {{"surplus"}, "unexpected argument surplus"},
        {{"-"}, "unexpected argument -"},
        {{"--", "--help"}, "unexpected argument --help"},
        // Case matters, as on Linux.
        {{"--HELP"}, "Unknown option --HELP"},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& word : c.arguments)
            words += " " + word;
        EXPECT_EQ(outcome(c.arguments), c.expected) << words;
    }
}

// Laid out as GLib lays out the Linux build's help: the texts in one column, five spaces after
// the longest option.
TEST(CommandLineOnWindows, HelpListsEveryOptionInColumns) {
    auto line = parse_command_line("velmor-launcher", {}, kOptions, "Summary.");
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line->help,
              "Usage:\n"
              "  velmor-launcher [OPTION\xE2\x80\xA6]\n"
              "\n"
              "Summary.\n"
              "\n"
              "Options:\n"
              "  -h, --help               Print this help and exit\n"
              "  -s, --self-test=MODE     Run the self-test\n"
              "  --verbose                Copy the log\n"
              "  -v, --version            Print the version\n"
              "\n");
}

}  // namespace
}  // namespace velmor::shell::win32
