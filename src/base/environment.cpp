/*
 * Finds a per-user base folder through the environment lookup it is given, taking a variable's
 * value only when it is an absolute path.
 */
#include "base/environment.h"

namespace velmor {

namespace {

bool is_absolute(const std::optional<std::string>& value) {
    return value && !value->empty() && value->front() == '/';
}

}  // namespace

std::optional<std::filesystem::path> xdg_base_directory(const EnvironmentLookup& environment,
                                                        std::string_view variable,
                                                        std::string_view home_relative) {
    if (auto xdg = environment(variable); is_absolute(xdg)) return std::filesystem::path(*xdg);
    if (auto home = environment("HOME"); is_absolute(home)) {
        // `home_relative` must not start with a slash: operator/ would then drop HOME. "/home/u"
        // and ".local/state" give "/home/u/.local/state".
        return std::filesystem::path(*home) / home_relative;
    }
    return std::nullopt;
}

}  // namespace velmor
