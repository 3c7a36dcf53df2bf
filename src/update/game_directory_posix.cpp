#include "base/text.h"
#include "base/utf8_path.h"
#include "update/game_directory.h"

namespace velmor::update {

namespace {

// LOCALAPPDATA means nothing to a Linux desktop unless someone sets it; the data folder of the
// XDG rules stands in when it is unset or not Unicode, then the current folder.
std::filesystem::path local_data_folder(const EnvironmentLookup& environment) {
    if (auto local = environment("LOCALAPPDATA"); local && is_valid_utf8(*local)) {
        return path_from_utf8(*local);
    }
    return xdg_base_directory(environment, "XDG_DATA_HOME", ".local/share")
        .value_or(std::filesystem::path("."));
}

}  // namespace

std::filesystem::path game_directory(const EnvironmentLookup& environment) {
    return local_data_folder(environment) / "VelmorOT" / "game";
}

}  // namespace velmor::update
