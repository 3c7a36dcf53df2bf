#include "update/game_directory.h"

#include "base/text.h"

namespace velmor::update {

namespace {

std::filesystem::path local_data_folder(const EnvironmentLookup& environment) {
    if (auto local = environment("LOCALAPPDATA"); local && is_valid_utf8(*local)) {
        return std::filesystem::path(*local);
    }
    return xdg_base_directory(environment, "XDG_DATA_HOME", ".local/share")
        .value_or(std::filesystem::path("."));
}

}  // namespace

std::filesystem::path game_directory(const EnvironmentLookup& environment) {
    return local_data_folder(environment) / "VelmorOT" / "game";
}

}  // namespace velmor::update
