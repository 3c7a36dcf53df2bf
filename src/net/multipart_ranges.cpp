/*
 * Checks Content-Range values, extracts the boundary from a Content-Type, and runs the state
 * machine that reads a multipart body. Pieces of any size go into feed, which passes part data
 * straight to the sink and gathers everything else into lines for take_line. The two share the
 * state: take_line moves from delimiter to headers to data, and feed moves on once a part's bytes
 * are counted off. After the last piece, finish tells whether the closing delimiter was reached.
 */
#include "net/multipart_ranges.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velmor::net {

namespace {

// A part's header lines, and the lines around the delimiters, are a few dozen bytes from any
// server; these bounds keep a hostile one from making the reader hold its body.
constexpr std::size_t kMaxLine = 1024;
constexpr std::size_t kMaxPartHeaders = 4096;
constexpr std::size_t kMaxEpilogue = 1024;

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool content_range_is(std::string_view text, const ByteRange& range, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes ";
    if (!starts_with_ignoring_case(text, kUnit)) return false;
    text.remove_prefix(kUnit.size());
    // Takes a number off the front of `text` together with the character that must follow it. No
    // digits, a value above 64 bits or another follower gives nothing; from_chars accepts no
    // leading space or plus sign either.
    auto number = [&](std::optional<char> after) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end == text.data()) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (after) {
            if (text.empty() || text.front() != *after) return std::nullopt;
            text.remove_prefix(1);
        }
        return value;
    };
    // The order matters, as each call consumes text: "bytes 0-99/200" leaves "99/200" after the
    // first and "200" after the second. An unknown size, written "*", fails at the third.
    const auto first = number('-');
    const auto last = first ? number('/') : std::nullopt;
    const auto total = last ? number(std::nullopt) : std::nullopt;
    return total && text.empty() && *first == range.first && *last == range.last && *total == size;
}

std::optional<std::string> byteranges_boundary(std::string_view content_type) {
    constexpr std::string_view kType = "multipart/byteranges";
    if (!starts_with_ignoring_case(content_type, kType)) return std::nullopt;
    std::string_view rest = content_type.substr(kType.size());
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        if (semicolon == std::string_view::npos) return std::nullopt;
        // Each round drops everything up to the next semicolon, so the first round passes the type
        // itself and later ones pass parameters other than the boundary.
        rest.remove_prefix(semicolon + 1);
        const std::string_view parameter = trimmed(rest.substr(0, rest.find(';')));
        constexpr std::string_view kBoundary = "boundary=";
        if (!starts_with_ignoring_case(parameter, kBoundary)) continue;
        std::string_view boundary = parameter.substr(kBoundary.size());
        if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
            boundary = boundary.substr(1, boundary.size() - 2);
        // Measured without the quotes, which are not part of the boundary.
        if (boundary.empty() || boundary.size() > 70) return std::nullopt;
        return std::string(boundary);
    }
    return std::nullopt;
}

// The reader keeps a view of `expected`, not a copy, so the ranges must outlive it.
MultipartRangesReader::MultipartRangesReader(std::string boundary,
                                             std::span<const ByteRange> expected,
                                             std::uint64_t size, Sink sink)
    : m_delimiter("--" + std::move(boundary)),
      m_expected(expected),
      m_size(size),
      m_sink(std::move(sink)) {}

Result<void> MultipartRangesReader::take_line(std::string_view line) {
    switch (m_state) {
        case State::Preamble:
        case State::AfterData:
            // The line break before a delimiter belongs to it; a server may add one more.
            if (line.empty()) {
                // Two blank lines in a row pass and the third fails. After a part's data, the
                // first is the line break that belongs to the delimiter.
                if (++m_blank_lines > 2) return fail("linhas vazias demais");
                return success();
            }
            m_blank_lines = 0;
            if (line == m_delimiter + "--") {
                // m_part counts the finished parts, so a closing delimiter is accepted only after
                // the last expected one.
                if (m_part != m_expected.size()) return fail("partes faltando");
                m_state = State::Epilogue;
                return success();
            }
            if (line != m_delimiter) return fail("delimitador errado");
            // Also keeps m_part a valid index into m_expected for the headers and data that
            // follow.
            if (m_part == m_expected.size()) return fail("partes demais");
            m_state = State::Headers;
            m_range_seen = false;
            m_header_bytes = 0;
            return success();
        case State::Headers: {
            // Adds up the lines of one part without their line breaks, whereas kMaxLine bounds
            // each line alone.
            m_header_bytes += line.size();
            if (m_header_bytes > kMaxPartHeaders) return fail("cabeçalhos da parte longos demais");
            if (!line.empty()) {
                constexpr std::string_view kContentRange = "content-range:";
                if (starts_with_ignoring_case(line, kContentRange)) {
                    // A second Content-Range in the same part fails even if it repeats the right
                    // range. Other headers are ignored.
                    if (m_range_seen ||
                        !content_range_is(trimmed(line.substr(kContentRange.size())),
                                          m_expected[m_part], m_size)) {
                        return fail("Content-Range errado na parte " + std::to_string(m_part));
                    }
                    m_range_seen = true;
                }
                return success();
            }
            // The blank line ends the headers. Without a matching range by now, the data could not
            // be placed, so the sink is not told of the part.
            if (!m_range_seen) return fail("parte sem Content-Range");
            if (auto started = m_sink.part_starts(m_part); !started) return started;
            // `last` is inclusive: 100 to 199 is 100 bytes.
            m_data_left = m_expected[m_part].last - m_expected[m_part].first + 1;
            m_state = State::Data;
            return success();
        }
        // feed handles these two states itself and passes no lines on in them.
        case State::Data:
        case State::Epilogue:
            break;
    }
    return fail("estado inesperado");
}

Result<void> MultipartRangesReader::feed(std::string_view piece) {
    while (!piece.empty()) {
        if (m_state == State::Data) {
            // The minimum is taken in 64 bits and is at most the piece's size, so the cast loses
            // nothing.
            const auto taken =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_data_left, piece.size()));
            if (auto delivered = m_sink.data(piece.substr(0, taken)); !delivered) return delivered;
            piece.remove_prefix(taken);
            m_data_left -= taken;
            if (m_data_left == 0) {
                // Data ends by count, not by searching for the delimiter, so a part may contain
                // the boundary's own text.
                ++m_part;
                m_state = State::AfterData;
            }
            continue;
        }
        if (m_state == State::Epilogue) {
            // Bytes after the closing delimiter's line are counted and dropped.
            m_epilogue += piece.size();
            if (m_epilogue > kMaxEpilogue) return fail("epílogo longo demais");
            return success();
        }
        const std::size_t end = piece.find('\n');
        // An unfinished line waits in m_line for the next piece: "--ab" and then "c\r\n" give
        // "--abc". Without a line feed, the whole rest is appended.
        m_line.append(piece.substr(0, end));
        // Checked before looking for the line's end, so a line that never ends fails too. The
        // carriage return counts here.
        if (m_line.size() > kMaxLine) return fail("linha longa demais");
        if (end == std::string_view::npos) return success();
        piece.remove_prefix(end + 1);
        if (m_line.empty() || m_line.back() != '\r') return fail("linha sem CRLF");
        m_line.pop_back();
        const std::string line = std::move(m_line);
        // A moved-from string has an unspecified value; the next line must start empty.
        m_line.clear();
        if (auto taken = take_line(line); !taken) return taken;
    }
    return success();
}

Result<void> MultipartRangesReader::finish() const {
    if (m_state != State::Epilogue) return fail("corpo multipart incompleto");
    return success();
}

}  // namespace velmor::net
