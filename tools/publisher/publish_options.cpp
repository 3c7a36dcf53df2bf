/*
 * Reads the command line in two passes. read_given sorts the raw texts into GivenOptions, refusing
 * unknown, repeated or valueless options, and checked then applies the rules between options and
 * converts the numbers, handing over to checked_deploy_plan when a plan was asked for. The split
 * lets options come in any order, since no rule between them is tested until all are read.
 * Failures travel as UsageFailure values, and the first one found ends the reading.
 */
#include "publisher/publish_options.h"

#include <charconv>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "base/update_server.h"
#include "publisher/launcher_builds.h"
#include "selfupdate/launcher_version.h"

namespace velmor::publisher {

namespace {

// A whole decimal number in [minimum, maximum], nothing else.
std::optional<std::uint64_t> read_number(const std::string& text, std::uint64_t minimum,
                                         std::uint64_t maximum) {
    std::uint64_t value = 0;
    // from_chars takes no leading space or sign and stops at the first character that is not a
    // digit, so the end must be compared too: "12x" yields 12 with end at the "x" and is refused.
    // A number too large for 64 bits comes back as an error, while leading zeros pass, "007" being
    // 7.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < minimum || value > maximum) {
        return std::nullopt;
    }
    return value;
}

// The options as given, before the rules that tie them together.
struct GivenOptions {
    // An empty optional means the option was not given. "--version=" stores an empty text, which
    // counts as given.
    std::optional<std::string> client;
    std::optional<std::string> version;
    std::optional<std::string> out;
    std::optional<std::string> launcher;
    std::optional<std::string> launcher_version;
    std::optional<std::string> launcher_url;
    std::optional<std::string> sign;
    std::optional<std::string> expires_in;
    std::optional<std::string> serial;
    std::optional<std::string> keep;
    std::optional<std::string> deploy_plan;
    std::map<std::string, std::string> launcher_builds;  // platform -> file
};

// Each option in its slot; help asked for or a usage failure ends the reading.
std::variant<GivenOptions, HelpWanted, UsageFailure> read_given(
    std::span<const std::string_view> arguments) {
    GivenOptions given;
    // The slots point into `given`, so it must stay where it is until the loop has ended.
    const std::vector<std::pair<std::string_view, std::optional<std::string>*>> options = {
        {"--client", &given.client},
        {"--version", &given.version},
        {"--out", &given.out},
        {"--launcher", &given.launcher},
        {"--launcher-version", &given.launcher_version},
        {"--launcher-url", &given.launcher_url},
        {"--sign", &given.sign},
        {"--expires-in", &given.expires_in},
        {"--serial", &given.serial},
        {"--keep", &given.keep},
        {"--print-deploy-plan", &given.deploy_plan}};

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Arguments are taken in order: a usage failure before --help wins over it, and a --help
        // that follows an option needing a value is taken as that value.
        if (argument == "-h" || argument == "--help") return HelpWanted{};
        std::string_view name = argument;
        std::optional<std::string> inline_value;
        // Only the first "=" splits, so "--out=a=b" gives the name "--out" and the value "a=b". An
        // argument without the leading "--" stays whole and ends up as unknown.
        if (const auto equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            inline_value = std::string(argument.substr(equals + 1));
        }
        // Moves `i` past the argument it takes, so it may be called only once per option; a second
        // call would swallow the next option.
        const auto value = [&]() -> std::optional<std::string> {
            if (inline_value) return inline_value;
            if (i + 1 < arguments.size()) return std::string(arguments[++i]);
            return std::nullopt;
        };
        // The one option given once per platform.
        if (name == "--launcher-build") {
            const auto build = value();
            if (!build) return UsageFailure{"--launcher-build needs a value"};
            // The platform ends at the first "=", so the file's name may hold more of them. Both
            // sides must be non-empty: "=FILE" and "PLATFORM=" are refused.
            const auto equals = build->find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == build->size()) {
                return UsageFailure{"--launcher-build takes PLATFORM=FILE, e.g. " +
                                    std::string(update_server::kWindowsPlatform) +
                                    "=build/velmor-launcher.exe"};
            }
            const std::string platform = build->substr(0, equals);
            if (!is_launcher_build_platform(platform)) {
                return UsageFailure{"--launcher-build: '" + platform +
                                    "' is not a platform the launcher knows (" +
                                    launcher_build_platforms_text() + ")"};
            }
            // emplace leaves an existing entry alone and returns false in second, which is how a
            // repeated platform shows.
            if (!given.launcher_builds.emplace(platform, build->substr(equals + 1)).second) {
                return UsageFailure{"--launcher-build " + platform + " given twice"};
            }
            continue;
        }
        bool known = false;
        for (const auto& [option, slot] : options) {
            if (name != option) continue;
            known = true;
            // Tested before value() is called, so a repeated option is reported as such even when
            // its value is missing.
            if (slot->has_value()) return UsageFailure{std::string(option) + " given twice"};
            *slot = value();
            if (!slot->has_value()) return UsageFailure{std::string(option) + " needs a value"};
        }
        if (!known) return UsageFailure{"unknown argument '" + std::string(argument) + "'"};
    }
    return given;
}

// The upper bound makes the conversion from 64 bits to std::size_t lossless, also where
// std::size_t is narrower.
std::optional<std::size_t> kept_manifests(const std::string& text) {
    return read_number(text, kFewestKeptManifests, std::numeric_limits<std::size_t>::max());
}

// --print-deploy-plan DIR, with --keep alone.
CommandLine checked_deploy_plan(const GivenOptions& given) {
    // Names every slot but keep and deploy_plan; an option added to GivenOptions has to be added
    // here too, or it would be silently ignored with a plan.
    if (given.client || given.version || given.out || given.launcher || given.launcher_version ||
        given.launcher_url || given.sign || given.expires_in || given.serial ||
        !given.launcher_builds.empty()) {
        return UsageFailure{"--print-deploy-plan goes with --keep alone"};
    }
    DeployPlanOptions options{.output = *given.deploy_plan};
    if (given.keep) {
        const auto kept = kept_manifests(*given.keep);
        if (!kept) return UsageFailure{"--keep takes a whole number of manifests from 2"};
        options.kept_manifests = *kept;
    }
    return options;
}

// The rules between the options, and their values read.
CommandLine checked(const GivenOptions& given) {
    // Comes first, because a plan has no --client, --version or --out and would fail the next
    // rule.
    if (given.deploy_plan) return checked_deploy_plan(given);
    if (!given.client || !given.version || !given.out) {
        return UsageFailure{"--client, --version and --out are needed"};
    }
    // Each has_value() adds 0 or 1, so --launcher with --launcher-url alone makes 2 and is
    // refused; only 0 and 3 pass.
    const int launcher_parts = given.launcher.has_value() + given.launcher_version.has_value() +
                               given.launcher_url.has_value();
    if (launcher_parts != 0 && launcher_parts != 3) {
        return UsageFailure{"--launcher, --launcher-version and --launcher-url go together"};
    }
    if (!given.launcher_builds.empty()) {
        // Testing --launcher is enough: by the rule above its version and URL are then present
        // too, which the dereference below needs.
        if (!given.launcher) {
            return UsageFailure{
                "--launcher-build needs --launcher, --launcher-version and "
                "--launcher-url"};
        }
        // Launchers compare build versions number by number, and the text is part of the
        // build's address.
        if (!selfupdate::LauncherVersion::read(*given.launcher_version)) {
            return UsageFailure{"--launcher-version '" + *given.launcher_version +
                                "' is not numbers joined by dots (e.g. 3.1.0), which "
                                "--launcher-build needs"};
        }
    }

    if (!given.sign && (given.expires_in || given.serial)) {
        return UsageFailure{"--expires-in and --serial go with --sign"};
    }

    // valid_days and kept_manifests are not named here and keep their defaults from the header
    // unless --expires-in or --keep replaces them.
    PublishOptions options{.client_tree = *given.client,
                           .version = *given.version,
                           .output = *given.out,
                           .launcher = std::nullopt,
                           .signing_key = std::nullopt,
                           .serial = std::nullopt};
    if (given.keep) {
        const auto kept =
            read_number(*given.keep, kFewestKeptManifests, std::numeric_limits<std::size_t>::max());
        if (!kept) return UsageFailure{"--keep takes a whole number of manifests from 2"};
        options.kept_manifests = static_cast<std::size_t>(*kept);
    }
    if (given.launcher) {
        options.launcher =
            LauncherRelease{*given.launcher, *given.launcher_version, *given.launcher_url};
        for (const auto& [platform, file] : given.launcher_builds)
            options.launcher->builds.emplace(platform, file);
    }
    if (given.sign) {
        options.signing_key = *given.sign;
        if (given.expires_in) {
            const auto days = read_number(*given.expires_in, 1, kMaxValidDays);
            if (!days) return UsageFailure{"--expires-in takes a number of days from 1 to 3650"};
            options.valid_days = *days;
        }
        if (given.serial) {
            // A text that cannot be read leaves serial empty, which run_publish would take as a
            // wish for the current time, so it must be refused here.
            options.serial = read_number(*given.serial, 1, UINT64_MAX);
            if (!options.serial) return UsageFailure{"--serial takes a whole number from 1"};
        }
    }
    return options;
}

}  // namespace

// The two variants have different alternatives, so each outcome is passed on by hand. Once the
// first two are ruled out, only UsageFailure remains and std::get cannot throw.
CommandLine read_command_line(std::span<const std::string_view> arguments) {
    auto given = read_given(arguments);
    if (auto* read = std::get_if<GivenOptions>(&given)) return checked(*read);
    if (std::holds_alternative<HelpWanted>(given)) return HelpWanted{};
    return std::get<UsageFailure>(std::move(given));
}

}  // namespace velmor::publisher
