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

// GLib takes "--flag=value" as the flag and drops the value; the launcher refuses it, as its
// Windows build does. A Text option's next word is its value, whatever it looks like.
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
    std::vector<GOptionEntry> entries;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const bool flag = options[i].kind == OptionKind::Flag;
        entries.push_back({names[i].c_str(), options[i].short_name, 0,
                           flag ? G_OPTION_ARG_NONE : G_OPTION_ARG_FILENAME,
                           flag ? static_cast<gpointer>(&slots[i].flag) : &slots[i].text,
                           helps[i].c_str(), flag ? nullptr : value_names[i].c_str()});
    }
    entries.push_back({});

    std::unique_ptr<GOptionContext, ContextFree> context(g_option_context_new(nullptr));
    const std::string summary_text(summary);
    g_option_context_set_summary(context.get(), summary_text.c_str());
    // --help is one of the program's own options, so it prints where and when the program says.
    g_option_context_set_help_enabled(context.get(), FALSE);
    g_option_context_add_main_entries(context.get(), entries.data(), nullptr);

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
