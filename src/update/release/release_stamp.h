#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmor::update {

// What a release signature vouches for besides the manifest's bytes, carried in its trusted
// comment: the release's version, its serial (higher for every later signing, so an old release
// cannot come back) and the moment the signature stops being accepted (so a server cannot keep
// players on one release forever).
struct ReleaseStamp {
    std::string version;
    std::uint64_t serial = 0;
    std::int64_t expires = 0;  // seconds since 1970-01-01T00:00:00Z
};

// The trusted comment, compact JSON in this order, e.g.
// {"type":"velmor-release","version":"1.4.2","serial":1717171717,"expires":"2024-07-01T16:08:37Z"}
[[nodiscard]] std::string trusted_comment_text(const ReleaseStamp& stamp);

// The trusted comment back; fails when it is not such an object (another kind of signature made
// with the same key, a serial that is not an integer, an expiry that is not a UTC time).
[[nodiscard]] Result<ReleaseStamp> read_trusted_comment(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ", and back (only that exact form, only real dates).
[[nodiscard]] std::string utc_text(std::int64_t seconds);
[[nodiscard]] Result<std::int64_t> read_utc_text(std::string_view text);

}  // namespace velmor::update
