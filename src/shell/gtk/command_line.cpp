#include "shell/gtk/command_line.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "shell/gtk/gobject_ptr.h"

namespace velmor::shell::gtk {

namespace {

struct ContextFree {
    void operator()(GOptionContext* context) const { g_option_context_free(context); }
};
struct VectorFree {
    void operator()(gchar** texts) const { g_strfreev(texts); }
};

// Where GLib stores one option's value while it parses.
struct Slot {
    gboolean flag = FALSE;
    gchar* text = nullptr;
    Slot() = default;
    ~Slot() { g_free(text); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
};

// The options and their slots, for the callback that takes an optional value.
struct Parse {
    const std::vector<std::string>& names;
    std::vector<Slot>& slots;
};

// GLib gives an optional value only to a callback, with the option as spelled ("--name") and
// no value when none was given: the empty text then.
gboolean take_optional_value(const gchar* spelled, const gchar* value, gpointer data, GError**) {
    Parse& parse = *static_cast<Parse*>(data);
    for (std::size_t i = 0; i < parse.names.size(); ++i) {
        if ("--" + parse.names[i] != spelled) continue;
        g_free(parse.slots[i].text);
        parse.slots[i].text = g_strdup(value != nullptr ? value : "");
    }
    return TRUE;
}

// GLib takes "--flag=value" as the flag and drops the value; the launcher refuses it, as its
// Windows build does. A Text option's next word is its value, whatever it looks like; an
// optional value's only when it does not start with '-'.
std::optional<std::string> flag_given_a_value(const std::vector<std::string>& arguments,
                                              std::span<const OptionSpec> options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view word = arguments[i];
        if (word == "--") break;
        if (!word.starts_with("--")) continue;
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(2, equals == word.npos ? word.npos : equals - 2);
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const OptionSpec& spec) { return spec.name == name; });
        if (option == options.end()) continue;
        if (option->kind == OptionKind::Text) {
            if (equals == word.npos) ++i;
        } else if (option->kind == OptionKind::OptionalText) {
            if (equals == word.npos && i + 1 < arguments.size() &&
                !arguments[i + 1].starts_with('-'))
                ++i;
        } else if (equals != word.npos) {
            return "Option --" + std::string(name) + " takes no value";
        }
    }
    return std::nullopt;
}

}  // namespace

Result<CommandLine> parse_command_line(std::string_view program,
                                       const std::vector<std::string>& arguments,
                                       std::span<const OptionSpec> options,
                                       std::string_view summary) {
    // GLib keeps pointers to these until the context is freed.
    std::vector<std::string> names, value_names, helps;
    for (const OptionSpec& option : options) {
        names.emplace_back(option.name);
        value_names.emplace_back(option.value_name);
        helps.emplace_back(option.help);
    }
    std::vector<Slot> slots(options.size());
    Parse parse{names, slots};
    std::vector<GOptionEntry> entries;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const char* value_name = value_names[i].c_str();
        switch (options[i].kind) {
            case OptionKind::Flag:
                entries.push_back({names[i].c_str(), options[i].short_name, 0, G_OPTION_ARG_NONE,
                                   &slots[i].flag, helps[i].c_str(), nullptr});
                break;
            case OptionKind::Text:
                entries.push_back({names[i].c_str(), options[i].short_name, 0,
                                   G_OPTION_ARG_FILENAME, &slots[i].text, helps[i].c_str(),
                                   value_name});
                break;
            case OptionKind::OptionalText:
                entries.push_back({names[i].c_str(), options[i].short_name,
                                   G_OPTION_FLAG_OPTIONAL_ARG | G_OPTION_FLAG_FILENAME,
                                   G_OPTION_ARG_CALLBACK,
                                   reinterpret_cast<gpointer>(&take_optional_value),
                                   helps[i].c_str(), value_name});
                break;
        }
    }
    entries.push_back({});

    std::unique_ptr<GOptionContext, ContextFree> context(g_option_context_new(nullptr));
    const std::string summary_text(summary);
    g_option_context_set_summary(context.get(), summary_text.c_str());
    // --help is one of the program's own options, so it prints where and when the program says.
    g_option_context_set_help_enabled(context.get(), FALSE);
    // The main group carries the slots to the callback; the context owns it.
    GOptionGroup* group = g_option_group_new(nullptr, nullptr, nullptr, &parse, nullptr);
    g_option_group_add_entries(group, entries.data());
    g_option_context_set_main_group(context.get(), group);

    // The parser takes the words with the program name first and leaves what it did not use.
    std::unique_ptr<gchar*, VectorFree> left(g_new0(gchar*, arguments.size() + 2));
    left.get()[0] = g_strdup(std::string(program).c_str());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        left.get()[i + 1] = g_strdup(arguments[i].c_str());
    }
    gchar** words = left.release();
    GError* raw_error = nullptr;
    const bool parsed = g_option_context_parse_strv(context.get(), &words, &raw_error);
    left.reset(words);
    const GErrorPtr error(raw_error);
    if (!parsed) return fail(error ? error->message : "cannot read the command line");
    if (auto refused = flag_given_a_value(arguments, options)) return fail(*refused);
    // The launcher takes options only; the program name is what the parser leaves.
    if (g_strv_length(words) > 1) return fail(std::string("unexpected argument ") + words[1]);

    CommandLine line;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (slots[i].flag) line.given.emplace(names[i], "");
        if (slots[i].text != nullptr) line.given.emplace(names[i], slots[i].text);
    }
    const GCharPtr help(g_option_context_get_help(context.get(), TRUE, nullptr));
    line.help = help.get();
    return line;
}

}  // namespace velmor::shell::gtk
