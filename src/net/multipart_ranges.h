#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_client.h"

namespace velmor::net {

// Whether `text` (a Content-Range value) is exactly "bytes FIRST-LAST/SIZE", the unit in any
// case: what the answer for one range of a body of `size` bytes must say.
[[nodiscard]] bool content_range_is(std::string_view text, const ByteRange& range,
                                    std::uint64_t size);

// The boundary of a "multipart/byteranges" Content-Type; nothing for any other type or a boundary
// outside the rules (1 to 70 characters, quoted or not).
[[nodiscard]] std::optional<std::string> byteranges_boundary(std::string_view content_type);

// Reads a multipart/byteranges body piece by piece as it arrives, in constant memory, and accepts
// only the parts asked for: exactly `expected`, in that order, each part's Content-Range naming
// its range of a body of `size` bytes, each part's data exactly that long, then the closing
// delimiter. A part's data goes to the sink as it arrives, after `part_starts(index)`.
class MultipartRangesReader {
public:
    struct Sink {
        std::function<Result<void>(std::size_t index)> part_starts;
        std::function<Result<void>(std::string_view data)> data;
    };

    MultipartRangesReader(std::string boundary, std::span<const ByteRange> expected,
                          std::uint64_t size, Sink sink);

    // The next piece of the body; the first failure ends the reading.
    [[nodiscard]] Result<void> feed(std::string_view piece);
    // The body ended: every part and the closing delimiter must have arrived.
    [[nodiscard]] Result<void> finish() const;

private:
    enum class State { Preamble, Headers, Data, AfterData, Epilogue };

    [[nodiscard]] Result<void> take_line(std::string_view line);

    const std::string m_delimiter;  // "--" + boundary
    const std::span<const ByteRange> m_expected;
    const std::uint64_t m_size;
    const Sink m_sink;
    State m_state = State::Preamble;
    std::string m_line;
    std::size_t m_part = 0;
    bool m_range_seen = false;
    std::size_t m_header_bytes = 0;
    std::uint64_t m_data_left = 0;
    std::size_t m_epilogue = 0;
    int m_blank_lines = 0;
};

}  // namespace velmor::net
