#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor::shell {

// What pages of one origin shown in one window may use of the native side.
struct Capability {
    std::string window;                 // window label
    std::string origin;                 // scheme://host[:port]
    std::vector<std::string> commands;  // command names, compared exactly
    bool events = false;                // may listen for events
};

// Everything not granted here is refused: outside sites get nothing.
struct Permissions {
    std::vector<Capability> capabilities;

    // Whether any page of this window can be granted something; only those windows get the bridge.
    [[nodiscard]] bool grants_window(std::string_view window) const;
    [[nodiscard]] bool may_call(std::string_view window, std::string_view origin,
                                std::string_view command) const;
    [[nodiscard]] bool may_listen(std::string_view window, std::string_view origin) const;
};

// "scheme://authority" of an absolute URI, lower-case scheme; empty when the text has none.
[[nodiscard]] std::string origin_of(std::string_view uri);

}  // namespace velmor::shell
