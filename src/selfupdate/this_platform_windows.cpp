#include "base/update_server.h"
#include "selfupdate/this_platform.h"

namespace velmor::selfupdate {

Result<std::string_view> self_update_platform() {
    return update_server::kWindowsPlatform;
}

}  // namespace velmor::selfupdate
