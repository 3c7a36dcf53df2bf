#include "update/temporary_path.h"

#include <string>

namespace velmor::update {

std::filesystem::path temporary_path(const std::filesystem::path& destination) {
    const std::string name = destination.filename().string();
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0;
    std::string temporary_name = (has_extension ? name.substr(0, dot) : name) + ".vxtmp";
    // A listed file that already ends in .vxtmp must not be its own temporary file: writing
    // there would destroy the old copy before the new one is checked.
    if (temporary_name == name) temporary_name = name + ".vxtmp";
    return destination.parent_path() / temporary_name;
}

}  // namespace velmor::update
