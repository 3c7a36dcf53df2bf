#include "shell/option_rules.h"

#include <algorithm>

namespace velmor::shell {

namespace {

const OptionSpec* find_option(std::span<const OptionSpec> options, std::string_view name) {
    const auto found = std::find_if(options.begin(), options.end(),
                                    [&](const OptionSpec& option) { return option.name == name; });
    return found == options.end() ? nullptr : &*found;
}

const OptionSpec* find_short_option(std::span<const OptionSpec> options, char letter) {
    const auto found = std::find_if(options.begin(), options.end(), [&](const OptionSpec& option) {
        return option.short_name != 0 && option.short_name == letter;
    });
    return found == options.end() ? nullptr : &*found;
}

// "  -n, --name=VALUE" as the help's first column shows it.
std::string help_name(const OptionSpec& option) {
    std::string text = "  ";
    if (option.short_name != 0) text += std::string{'-', option.short_name, ',', ' '};
    text += "--" + std::string(option.name);
    if (option.kind != OptionKind::Flag) text += "=" + std::string(option.value_name);
    return text;
}

std::string help_text(std::string_view program, std::span<const OptionSpec> options,
                      std::string_view summary) {
    std::size_t width = 0;
    for (const OptionSpec& option : options)
        width = std::max(width, help_name(option).size());
    std::string text = "Usage:\n  " + std::string(program) + " [OPTION\xE2\x80\xA6]\n\n" +
                       std::string(summary) + "\n\nOptions:\n";
    for (const OptionSpec& option : options) {
        const std::string name = help_name(option);
        text += name + std::string(width - name.size() + 5, ' ') + std::string(option.help) + "\n";
    }
    return text + "\n";
}

}  // namespace

Result<CommandLine> parse_options(std::string_view program,
                                  const std::vector<std::string>& arguments,
                                  std::span<const OptionSpec> options, std::string_view summary) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") {
            if (i + 1 < arguments.size()) return fail("unexpected argument " + arguments[i + 1]);
            break;
        }
        if (!word.starts_with("--")) {
            if (!word.starts_with("-") || word.size() == 1) {
                return fail("unexpected argument " + word);
            }
            // Letters, one or several together ("-hv"), as GLib reads them: a Text option's
            // letter takes the next word, wherever it stands in the group.
            for (std::size_t letter = 1; letter < word.size(); ++letter) {
                const OptionSpec* option = find_short_option(options, word[letter]);
                if (option == nullptr) return fail("Unknown option " + word);
                const std::string name(option->name);
                if (option->kind == OptionKind::Flag) {
                    line.given.insert_or_assign(name, "");
                } else if (i + 1 < arguments.size()) {
                    line.given.insert_or_assign(name, arguments[++i]);
                } else {
                    return fail("Missing argument for -" + word.substr(letter, 1));
                }
            }
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string name =
            word.substr(2, equals == std::string::npos ? word.npos : equals - 2);
        const OptionSpec* option = find_option(options, name);
        if (option == nullptr) return fail("Unknown option " + word.substr(0, equals));
        const std::string spelled = "--" + name;
        if (option->kind == OptionKind::Flag) {
            if (equals != std::string::npos) return fail("Option " + spelled + " takes no value");
            line.given.insert_or_assign(name, "");
        } else if (equals != std::string::npos) {
            line.given.insert_or_assign(name, word.substr(equals + 1));
        } else if (option->kind == OptionKind::OptionalText) {
            // GLib's rule: the next word is the value unless it looks like an option.
            const bool next_is_value =
                i + 1 < arguments.size() && !arguments[i + 1].starts_with("-");
            line.given.insert_or_assign(name, next_is_value ? arguments[++i] : "");
        } else if (i + 1 < arguments.size()) {
            line.given.insert_or_assign(name, arguments[++i]);
        } else {
            return fail("Missing argument for " + spelled);
        }
    }
    line.help = help_text(program, options, summary);
    return line;
}

}  // namespace velmor::shell
