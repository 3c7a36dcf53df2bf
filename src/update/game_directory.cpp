#include "update/game_directory.h"

#include "base/text.h"

namespace velmor::update {

namespace {

std::filesystem::path local_data_folder(const EnvironmentLookup& environment) {
    if (auto local = environment("LOCALAPPDATA"); local && is_valid_utf8(*local)) {
        return std::filesystem::path(*local);
    }
    // The XDG base directory rules ignore a relative XDG_DATA_HOME.
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        return std::filesystem::path(*xdg);
    }
    if (auto home = environment("HOME"); home && !home->empty() && home->front() == '/') {
        return std::filesystem::path(*home) / ".local" / "share";
    }
    return std::filesystem::path(".");
}

}  // namespace

std::filesystem::path game_directory(const EnvironmentLookup& environment) {
    return local_data_folder(environment) / "VelmorOT" / "game";
}

}  // namespace velmor::update
