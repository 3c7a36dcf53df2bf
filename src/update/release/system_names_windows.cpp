#include "update/release/system_names.h"
#include "update/release/windows_names.h"

namespace velmor::update {

Result<void> check_system_names(std::span<const std::string_view> paths) {
    return check_windows_names(paths);
}

}  // namespace velmor::update
