/*
 * Collects the paths in use, then derives a temporary name that is none of them. The set must be
 * complete before temporary_path is called, as a path added later could equal a name already
 * returned.
 */
#include "update/release/temporary_path.h"

namespace velmor::update {

void add_occupied(OccupiedPaths& occupied, std::string_view listed_path) {
    occupied.emplace(listed_path);
    // "bin/data/a.pak" adds "bin" and "bin/data" besides itself.
    for (std::size_t slash = listed_path.find('/'); slash != std::string_view::npos;
         slash = listed_path.find('/', slash + 1)) {
        occupied.emplace(listed_path.substr(0, slash));
    }
}

std::string temporary_path(std::string_view path, const OccupiedPaths& occupied) {
    const std::size_t name_start = path.rfind('/') + 1;  // npos + 1 is 0
    const std::string_view name = path.substr(name_start);
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    std::string temporary = std::string(path.substr(0, name_start)) +
                            std::string(has_extension ? name.substr(0, dot) : name) + ".vxtmp";
    // For "bin/a.vxtmp" the first try is the path itself, so the result is "bin/a.vxtmp.vxtmp"
    // unless that is occupied too.
    while (temporary == path || occupied.contains(temporary))
        temporary += ".vxtmp";
    return temporary;
}

}  // namespace velmor::update
