#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor::test {

// Raw HTTP answers for a server that plays a static file server's part in range requests,
// written by hand so that a test can break any part of them.

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// A request head as a raw server reads it: the path and the ranges its Range header asks for.
struct RangeRequest {
    std::string path;
    std::string range_text;  // as sent, without "bytes="
    Ranges ranges;
};
[[nodiscard]] RangeRequest parse_range_request(const std::string& head);

// A whole answer that closes its connection.
[[nodiscard]] std::string raw_answer(const std::string& status, const std::string& body,
                                     const std::string& extra_headers = "");

// "Content-Range: bytes FIRST-LAST/SIZE" and its line end.
[[nodiscard]] std::string content_range_line(std::uint64_t first, std::uint64_t last,
                                             std::uint64_t size);

// One part of a multipart answer after its Content-Type line: its Content-Range line, the empty
// line and its data.
using RangePart =
    std::function<std::string(std::size_t index, std::uint64_t first, std::uint64_t last)>;
[[nodiscard]] RangePart faithful_part(const std::string& content);

inline const std::string kRangeBoundary = "3d6b6a416f9d5";

// Several ranges in one 206 body, as nginx sends them, each part made by `part`.
[[nodiscard]] std::string multipart_answer(const Ranges& ranges, const RangePart& part,
                                           const std::string& declared_boundary = kRangeBoundary);

}  // namespace velmor::test
