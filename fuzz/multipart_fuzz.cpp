// net::MultipartRangesReader over a body from the input, asked for two ranges of a 20-byte body
// (0-2 and 10-13, boundary "b1"). The first byte chooses the length of the pieces the body is fed
// in: the outcome must not depend on it, no part may get more than its range, parts start in
// order, and a body accepted to its end gave each part exactly its range's length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/multipart_ranges.h"
#include "support.h"

namespace {

using velmor::fuzz::check;
using velmor::net::ByteRange;

constexpr std::array<ByteRange, 2> kRanges = {ByteRange{0, 2}, ByteRange{10, 13}};

struct Outcome {
    bool accepted = false;
    std::string delivered;  // each part's data after its index
};

Outcome read(std::string_view body, std::size_t piece) {
    Outcome outcome;
    std::size_t parts = 0;
    std::size_t in_part = 0;
    velmor::net::MultipartRangesReader reader(
        "b1", kRanges, 20,
        {.part_starts =
             [&](std::size_t index) {
                 check(index == parts, "parts start in order");
                 check(index == 0 ||
                           in_part == kRanges[index - 1].last - kRanges[index - 1].first + 1,
                       "a part starts after the whole of the one before");
                 ++parts;
                 in_part = 0;
                 outcome.delivered += static_cast<char>('0' + index);
                 return velmor::success();
             },
         .data =
             [&](std::string_view data) {
                 check(parts > 0, "data only inside a part");
                 in_part += data.size();
                 const ByteRange& range = kRanges[parts - 1];
                 check(in_part <= range.last - range.first + 1, "a part gets at most its range");
                 outcome.delivered += data;
                 return velmor::success();
             }});
    for (std::size_t at = 0; at < body.size(); at += piece) {
        if (!reader.feed(body.substr(at, piece))) return outcome;
    }
    outcome.accepted = reader.finish().ok();
    if (outcome.accepted) {
        check(parts == kRanges.size() && in_part == kRanges[1].last - kRanges[1].first + 1,
              "an accepted body gave every part its whole range");
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const Outcome whole = read(body, body.size() + 1);
    const Outcome pieces = read(body, piece);
    check(whole.accepted == pieces.accepted, "the pieces do not change the verdict");
    if (whole.accepted) check(whole.delivered == pieces.delivered, "nor what was delivered");
    return 0;
}
