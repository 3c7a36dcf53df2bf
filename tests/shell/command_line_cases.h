#pragma once

// The command lines both builds read alike, as one table each parser runs: GLib's own on
// Linux and the option rules written out for Windows, so that the two cannot drift apart.

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/command_line.h"

namespace velmor::shell {

constexpr std::array kCaseOptions{
    OptionSpec{"diagnose", OptionKind::OptionalText, "[FILE]", "Write a report", 0},
    OptionSpec{"help", OptionKind::Flag, "", "Print this help and exit", 'h'},
    OptionSpec{"repair", OptionKind::Flag, "", "Repair the client", 0},
    OptionSpec{"self-test", OptionKind::Text, "MODE", "Run the self-test", 's'},
    OptionSpec{"verbose", OptionKind::Flag, "", "Copy the log", 0},
    OptionSpec{"verify", OptionKind::Flag, "", "Verify the client", 0},
    OptionSpec{"version", OptionKind::Flag, "", "Print the version", 'v'},
};

using CommandLineParser = Result<CommandLine> (*)(std::string_view program,
                                                  const std::vector<std::string>& arguments,
                                                  std::span<const OptionSpec> options,
                                                  std::string_view summary);

// The help of kCaseOptions, laid out as GLib lays it out: the texts in one column, five spaces
// after the longest option.
constexpr std::string_view kCaseHelp =
    "Usage:\n"
    "  velmor-launcher [OPTION\xE2\x80\xA6]\n"
    "\n"
    "Summary.\n"
    "\n"
    "Options:\n"
    "  --diagnose=[FILE]        Write a report\n"
    "  -h, --help               Print this help and exit\n"
    "  --repair                 Repair the client\n"
    "  -s, --self-test=MODE     Run the self-test\n"
    "  --verbose                Copy the log\n"
    "  --verify                 Verify the client\n"
    "  -v, --version            Print the version\n"
    "\n";

// The options read, "name=value" each, or the failure's text.
inline std::string outcome(CommandLineParser parse, const std::vector<std::string>& arguments) {
    auto line = parse("velmor-launcher", arguments, kCaseOptions, "Summary.");
    if (!line) return line.error();
    std::string text;
    for (const auto& [name, value] : line->given)
        text += (text.empty() ? "" : " ") + name + "=" + value;
    return text;
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string expected;
};

inline void expect_outcomes(CommandLineParser parse, std::span<const CommandLineCase> cases) {
    for (const CommandLineCase& c : cases) {
        std::string words;
        for (const std::string& word : c.arguments)
            words += " " + word;
        EXPECT_EQ(outcome(parse, c.arguments), c.expected) << words;
    }
}

inline void expect_every_shared_case(CommandLineParser parse) {
    const CommandLineCase cases[] = {
        {{}, ""},
        {{"--help"}, "help="},
        {{"--verbose", "--self-test=install"}, "self-test=install verbose="},
        {{"--self-test", "download"}, "self-test=download"},
        // The value is taken byte for byte, whatever it looks like.
        {{"--self-test", "--verbose"}, "self-test=--verbose"},
        {{"--self-test", "--version=1"}, "self-test=--version=1"},
        {{"--self-test=", "--verbose"}, "self-test= verbose="},
        {{"--self-test=a=b"}, "self-test=a=b"},
        {{"--self-test=Jo\xC3\xA3o"}, "self-test=Jo\xC3\xA3o"},
        {{"--self-test=one", "--self-test=two"}, "self-test=two"},
        {{"--verbose", "--"}, "verbose="},
        {{"--no-such-option"}, "Unknown option --no-such-option"},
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
        {{"--verbose=", "--help"}, "Option --verbose takes no value"},
        {{"surplus"}, "unexpected argument surplus"},
        {{"-"}, "unexpected argument -"},
        // An optional value: the next word unless it looks like an option.
        {{"--diagnose"}, "diagnose="},
        {{"--diagnose="}, "diagnose="},
        {{"--diagnose", "report.txt"}, "diagnose=report.txt"},
        {{"--diagnose=-report.txt"}, "diagnose=-report.txt"},
        {{"--verbose", "--diagnose", "rel\xC3\xB3rio.txt"}, "diagnose=rel\xC3\xB3rio.txt verbose="},
        {{"--diagnose", "--verbose"}, "diagnose= verbose="},
        {{"--diagnose", "-v"}, "diagnose= version="},
        {{"--diagnose", "--"}, "diagnose="},
        {{"--diagnose", "a", "b"}, "unexpected argument b"},
        {{"--diagnose", "-"}, "unexpected argument -"},
        // Case matters, as on Linux.
        {{"--HELP"}, "Unknown option --HELP"},
        {{"--verify"}, "verify="},
        {{"--repair", "--verbose"}, "repair= verbose="},
        // Both are read; the launcher then refuses the pair (app::check_combination).
        {{"--verify", "--repair"}, "repair= verify="},
        {{"--verify=yes"}, "Option --verify takes no value"},
        // No abbreviation stands for an option: GLib takes none.
        {{"--verif"}, "Unknown option --verif"},
        {{"--ver"}, "Unknown option --ver"},
    };
    expect_outcomes(parse, cases);
}

}  // namespace velmor::shell
