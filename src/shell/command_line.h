#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::shell {

// A flag takes no value; a Text option always one; an OptionalText option one when it is joined
// ("--name=V") or when the next word does not start with '-', and the empty text otherwise.
enum class OptionKind { Flag, Text, OptionalText };

// One long option of the program, as its help lists it, and the letter that stands for it.
struct OptionSpec {
    std::string_view name;  // without the leading "--"
    OptionKind kind = OptionKind::Flag;
    std::string_view value_name;  // what the help calls a Text option's value
    std::string_view help;
    char short_name = 0;  // "-h" for 'h'; 0: none
};

// The options a command line gave, and the help text of the program's options.
struct CommandLine {
    std::map<std::string, std::string, std::less<>> given;  // a flag maps to the empty text
    std::string help;

    [[nodiscard]] bool has(std::string_view name) const { return given.contains(name); }
    [[nodiscard]] std::optional<std::string> text(std::string_view name) const {
        const auto found = given.find(name);
        if (found == given.end()) return std::nullopt;
        return found->second;
    }
};

}  // namespace velmor::shell
