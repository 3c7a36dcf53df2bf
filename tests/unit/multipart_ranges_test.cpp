#include "net/multipart_ranges.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace velmor::net {
namespace {

const std::array<ByteRange, 2> kRanges = {ByteRange{0, 2}, ByteRange{10, 13}};

// nginx's form: a line break before each delimiter, the closing one followed by another.
const std::string kBody =
    "\r\n--b1\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 0-2/20\r\n\r\n"
    "abc\r\n--b1\r\ncontent-range: BYTES 10-13/20\r\n\r\nwxyz\r\n--b1--\r\n";

struct Outcome {
    std::string data;  // each part's data after "<index>:"
    std::string failure;
};

Outcome read(const std::string& body, std::size_t piece_length) {
    Outcome outcome;
    MultipartRangesReader reader("b1", kRanges, 20,
                                 {.part_starts =
                                      [&](std::size_t part) {
                                          outcome.data += std::to_string(part) + ":";
                                          return success();
                                      },
                                  .data =
                                      [&](std::string_view data) {
                                          outcome.data += data;
                                          return success();
                                      }});
    for (std::size_t at = 0; at < body.size(); at += piece_length) {
        if (auto fed = reader.feed(std::string_view(body).substr(at, piece_length)); !fed) {
            outcome.failure = fed.error();
            return outcome;
        }
    }
    if (auto finished = reader.finish(); !finished) outcome.failure = finished.error();
    return outcome;
}

TEST(MultipartRanges, ReadsThePartsWhateverThePieces) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, kBody.size()}) {
        SCOPED_TRACE(piece);
        const Outcome outcome = read(kBody, piece);
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(outcome.data, "0:abc1:wxyz");
    }
}

TEST(MultipartRanges, RefusesAnythingButTheRangesAskedFor) {
    auto replaced = [](std::string_view from, std::string_view to) {
        std::string body = kBody;
        body.replace(body.find(from), from.size(), to);
        return body;
    };
    const struct {
        const char* name;
        std::string body;
        std::string failure;
    } cases[] = {
        {"cut before the closing delimiter", kBody.substr(0, kBody.size() - 8),
         "corpo multipart incompleto"},
        {"a part longer than its range", replaced("wxyz", "wxyz!"), "delimitador errado"},
        {"another total length", replaced("0-2/20", "0-2/21"), "Content-Range errado na parte 0"},
        {"a part without its range", replaced("Content-Range: bytes 0-2/20", "X-Range: 0-2"),
         "parte sem Content-Range"},
        {"two ranges in one part",
         replaced("Content-Type: application/octet-stream", "Content-Range: bytes 0-2/20"),
         "Content-Range errado na parte 0"},
        {"a third part", replaced("\r\n--b1--", "\r\n--b1\r\n"), "partes demais"},
        {"bare line feeds", replaced("\r\n--b1\r\nContent-Type", "\n--b1\nContent-Type"),
         "linha sem CRLF"},
        {"blank lines without end", "\r\n\r\n\r\n\r\n" + kBody, "linhas vazias demais"},
        {"a header line without end", "\r\n--b1\r\n" + std::string(5000, 'h'),
         "linha longa demais"},
        {"an endless epilogue", kBody + std::string(2000, 'e'), "epílogo longo demais"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.body, 5).failure, c.failure);
    }
}

TEST(MultipartRanges, FindsTheBoundaryOfByteRangesOnly) {
    const struct {
        std::string content_type;
        std::optional<std::string> boundary;
    } cases[] = {
        {"multipart/byteranges; boundary=00000000000000000001", "00000000000000000001"},
        {"Multipart/ByteRanges;charset=x; BOUNDARY=\"a b\"", "a b"},
        {"multipart/byteranges", std::nullopt},
        {"multipart/byteranges; boundary=", std::nullopt},
        {"multipart/byteranges; boundary=" + std::string(71, 'x'), std::nullopt},
        {"multipart/mixed; boundary=x", std::nullopt},
        {"application/octet-stream", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type);
        EXPECT_EQ(byteranges_boundary(c.content_type), c.boundary);
    }
}

TEST(ContentRange, MatchesOnlyTheExactRangeAndLength) {
    const ByteRange range{4096, 8191};
    EXPECT_TRUE(content_range_is("bytes 4096-8191/65536", range, 65536));
    EXPECT_TRUE(content_range_is("Bytes 4096-8191/65536", range, 65536));
    for (const char* text :
         {"bytes 4096-8191/65537", "bytes 4097-8191/65536", "bytes 4096-8190/65536",
          "bytes 4096-8191/*", "bytes */65536", "bytes 4096-8191/65536 ", "bytes  4096-8191/65536",
          "items 4096-8191/65536", "bytes -4096-8191/65536", ""}) {
        EXPECT_FALSE(content_range_is(text, range, 65536)) << text;
    }
}

}  // namespace
}  // namespace velmor::net
