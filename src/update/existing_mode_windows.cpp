/*
 * Answers that there is no mode to keep, whether or not a file stands at the path.
 */
#include "update/file_modes.h"

namespace velmor::update {

std::optional<mode_t> existing_mode(const std::filesystem::path&) {
    return std::nullopt;
}

}  // namespace velmor::update
