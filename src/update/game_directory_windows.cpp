#include "base/text.h"
#include "base/utf8_path.h"
#include "update/game_directory.h"

namespace velmor::update {

namespace {

// A variable that is not Unicode (a lone surrogate, which Windows allows) reaches here as text
// that is not UTF-8, and counts as unset.
std::filesystem::path local_data_folder(const EnvironmentLookup& environment) {
    if (auto local = environment("LOCALAPPDATA"); local && is_valid_utf8(*local)) {
        return path_from_utf8(*local);
    }
    return std::filesystem::path(L".");
}

}  // namespace

std::filesystem::path game_directory(const EnvironmentLookup& environment) {
    return local_data_folder(environment) / L"VelmorOT" / L"game";
}

}  // namespace velmor::update
