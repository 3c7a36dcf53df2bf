#include "shell/permissions.h"

#include <algorithm>
#include <cctype>

namespace velmor::shell {

namespace {

const Capability* find(const Permissions& permissions, std::string_view window,
                       std::string_view origin) {
    for (const auto& capability : permissions.capabilities) {
        if (capability.window == window && capability.origin == origin) return &capability;
    }
    return nullptr;
}

}  // namespace

bool Permissions::grants_window(std::string_view window) const {
    return std::any_of(capabilities.begin(), capabilities.end(),
                       [&](const Capability& capability) { return capability.window == window; });
}

bool Permissions::may_call(std::string_view window, std::string_view origin,
                           std::string_view command) const {
    const Capability* capability = find(*this, window, origin);
    if (capability == nullptr) return false;
    return std::find(capability->commands.begin(), capability->commands.end(), command) !=
           capability->commands.end();
}

bool Permissions::may_listen(std::string_view window, std::string_view origin) const {
    const Capability* capability = find(*this, window, origin);
    return capability != nullptr && capability->events;
}

std::string origin_of(std::string_view uri) {
    const auto colon = uri.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    const auto authority_end = uri.find_first_of("/?#", colon + 3);
    std::string origin(uri.substr(0, authority_end));
    std::transform(origin.begin(), origin.begin() + static_cast<std::ptrdiff_t>(colon),
                   origin.begin(), [](unsigned char c) { return std::tolower(c); });
    return origin;
}

}  // namespace velmor::shell
