#pragma once

#include <memory>
#include <string_view>

namespace velmor {

// The launcher's record of what it did, for a player to send when something fails: one entry
// per call. Callable from any thread. Writing never fails the caller. Never give it a secret or
// a cookie.
class Log {
public:
    virtual ~Log() = default;
    virtual void write(std::string_view entry) noexcept = 0;
};

using LogPtr = std::shared_ptr<Log>;

}  // namespace velmor
