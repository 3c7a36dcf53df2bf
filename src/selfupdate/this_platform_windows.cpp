#include "selfupdate/this_platform.h"

#include "net/update_server.h"

namespace velmor::selfupdate {

Result<std::string_view> self_update_platform() {
    return net::update_server::kWindowsPlatform;
}

}  // namespace velmor::selfupdate
