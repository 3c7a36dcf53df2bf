#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "publisher/publish_release.h"

namespace velmor::publisher {

inline constexpr std::uint64_t kDefaultValidDays = 30;
inline constexpr std::uint64_t kMaxValidDays = 3650;

// One release to publish, as the command line gives it, every rule of the options checked.
struct PublishOptions {
    std::filesystem::path client_tree;
    std::string version;
    std::filesystem::path output;
    std::optional<LauncherRelease> launcher;
    std::optional<std::string> signing_key;        // --sign: the key file
    std::uint64_t valid_days = kDefaultValidDays;  // with --sign only
    std::optional<std::uint64_t> serial;           // with --sign; none: the current time
    std::size_t kept_manifests = kDefaultKeptManifests;
};

// The deploy plan of a folder published into (--print-deploy-plan DIR [--keep N]).
struct DeployPlanOptions {
    std::filesystem::path output;
    std::size_t kept_manifests = kDefaultKeptManifests;
};

struct HelpWanted {};

// Why the command line is not one velmor-publish takes, as the text that says so.
struct UsageFailure {
    std::string text;
};

using CommandLine = std::variant<PublishOptions, DeployPlanOptions, HelpWanted, UsageFailure>;

// Reads velmor-publish's arguments (without the program's name). Each option is given once, as
// "--name value" or "--name=value", but --launcher-build, once per platform.
[[nodiscard]] CommandLine read_command_line(std::span<const std::string_view> arguments);

}  // namespace velmor::publisher
