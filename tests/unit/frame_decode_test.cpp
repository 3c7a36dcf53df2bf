#include "update/patches/frame_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/release_fixture.h"
#include "support/zstd_frames.h"
#include "update/patches/frame_bounds.h"

namespace velmor::update {
namespace {

using test::Checksum;
using test::ContentSize;
using test::noise;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The bytes decoded, or the failure's text.
std::string decoded(const std::string& frame, const std::string& reference, std::size_t size) {
    std::vector<std::uint8_t> output(size);
    auto result = decode_frame(bytes_of(frame), bytes_of(reference), output);
    if (!result) return "falha: " + result.error();
    return std::string(output.begin(), output.end());
}

// The frame with its window declared as 2^`log` + `mantissa` eighths of it in the window
// descriptor, which a single-segment frame gets inserted (its content size field keeps its
// width, as long as it has one).
std::string with_window(std::string frame, int log, int mantissa) {
    const auto descriptor = static_cast<char>(((log - 10) << 3) | mantissa);
    const auto header = static_cast<unsigned char>(frame[4]);
    if ((header & 0x20) != 0) {
        EXPECT_NE(header >> 6, 0) << "a one-byte content size field would be dropped";
        frame[4] = static_cast<char>(header & ~0x20);
        frame.insert(5, 1, descriptor);
    } else {
        frame[5] = descriptor;
    }
    return frame;
}

// A frame header alone: window descriptor `log` + `mantissa`, 8-byte content size.
std::string header_only(int log, int mantissa, std::uint64_t content_size) {
    std::string header = {'\x28', '\xb5', '\x2f',
                          '\xfd', '\xc0', static_cast<char>(((log - 10) << 3) | mantissa)};
    for (int i = 0; i < 8; ++i)
        header += static_cast<char>((content_size >> (8 * i)) & 0xff);
    return header;
}

struct Fixture {
    std::string old = noise(20000, 1);
    std::string other = noise(20000, 4);
    std::string file = edited(old);

    static std::string edited(std::string text) {
        text.replace(5000, 100, noise(100, 2));
        text.insert(12000, noise(700, 3));
        return text;
    }
};

TEST(DecodeFrame, GivesTheFileOrRefusesWithItsText) {
    const Fixture f;
    const std::string patch = test::zstd_patch(f.old, f.file);
    const std::string whole = test::zstd_frame(f.file);
    std::string altered = patch;
    altered[altered.size() / 2] ^= 0x40;
    struct Case {
        const char* name;
        std::string frame;
        std::string reference;
        std::size_t size;
        std::string expected;  // the bytes, or "falha: " and the text
    };
    const Case cases[] = {
        {"patch against its old file", patch, f.old, f.file.size(), f.file},
        {"whole file", whole, "", f.file.size(), f.file},
        {"empty file", test::zstd_frame(""), "", 0, ""},
        {"patch against another file", patch, f.other, f.file.size(),
         "falha: quadro zstd: Restored data doesn't match checksum"},
        {"patch without its old file", patch, "", f.file.size(),
         "falha: quadro zstd: Data corruption detected"},
        {"altered block", altered, f.old, f.file.size(),
         "falha: quadro zstd: Restored data doesn't match checksum"},
        {"truncated", patch.substr(0, patch.size() - 5), f.old, f.file.size(),
         "falha: quadro zstd: quadro incompleto ou inválido (Src size is incorrect)"},
        {"header cut short", whole.substr(0, 5), "", f.file.size(),
         "falha: quadro zstd: cabeçalho incompleto"},
        {"nothing", "", "", f.file.size(), "falha: quadro zstd: cabeçalho incompleto"},
        {"not zstd", "PK\x03\x04 a zip", "", f.file.size(),
         "falha: quadro zstd: cabeçalho inválido (Unknown frame descriptor)"},
        {"declares more than listed", whole, "", f.file.size() - 1,
         "falha: quadro zstd: tamanho declarado 20700 em vez de 20699"},
        {"declares less than listed", whole, "", f.file.size() + 1,
         "falha: quadro zstd: tamanho declarado 20700 em vez de 20701"},
        {"no declared size", test::zstd_frame(f.file, ContentSize::Unknown), "", f.file.size(),
         "falha: quadro zstd: sem tamanho declarado"},
        {"two frames", whole + whole, "", f.file.size(), "falha: quadro zstd: dados após o quadro"},
        {"one byte after", whole + '\0', "", f.file.size(),
         "falha: quadro zstd: dados após o quadro"},
        {"skippable", test::skippable_frame(f.file), "", f.file.size(),
         "falha: quadro zstd: quadro ignorável em vez de conteúdo"},
        {"skippable first", test::skippable_frame("x") + whole, "", f.file.size(),
         "falha: quadro zstd: quadro ignorável em vez de conteúdo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = decoded(c.frame, c.reference, c.size);
        if (c.expected.starts_with("falha: ")) {
            EXPECT_EQ(result, c.expected);
        } else {
            EXPECT_TRUE(result == c.expected) << result.substr(0, 200);
        }
    }
}

// The window may be the smallest power of two holding the reference and the content, at least
// 2^10 and at most 2^31; anything larger is refused before decoding, whatever the frame holds.
TEST(DecodeFrame, RefusesAWindowPastTheReferenceAndTheContent) {
    const Fixture f;
    const std::string patch = test::zstd_patch(f.old, f.file);  // 40700 bytes: up to 2^16
    const std::string whole = test::zstd_frame(f.file);         // 20700 bytes: up to 2^15
    const std::string tiny = noise(300, 5);
    const std::string tiny_frame = test::zstd_frame(tiny);  // up to 2^10
    struct Case {
        const char* name;
        std::string frame;
        std::string reference;
        std::string file;
        std::string error;  // empty: decodes to the file
    };
    const Case cases[] = {
        {"patch at its limit", with_window(patch, 16, 0), f.old, f.file, ""},
        {"patch past it", with_window(patch, 16, 1), f.old, f.file,
         "quadro zstd: janela de 73728 bytes acima do limite de 65536"},
        {"whole at its limit", with_window(whole, 15, 0), "", f.file, ""},
        {"whole past it", with_window(whole, 15, 1), "", f.file,
         "quadro zstd: janela de 36864 bytes acima do limite de 32768"},
        {"whole with the largest window", with_window(whole, 31, 0), "", f.file,
         "quadro zstd: janela de 2147483648 bytes acima do limite de 32768"},
        {"whole past the largest", with_window(whole, 31, 7), "", f.file,
         "quadro zstd: janela de 4026531840 bytes acima do limite de 32768"},
        {"tiny at the smallest window", with_window(tiny_frame, 10, 0), "", tiny, ""},
        {"tiny past it", with_window(tiny_frame, 10, 1), "", tiny,
         "quadro zstd: janela de 1152 bytes acima do limite de 1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = decoded(c.frame, c.reference, c.file.size());
        EXPECT_TRUE(result == (c.error.empty() ? c.file : "falha: " + c.error))
            << result.substr(0, 200);
    }

    // Past 2^31 of reference and content the limit stays 2^31: read from the header alone.
    const std::uint64_t three_gib = std::uint64_t{3} << 30;
    EXPECT_EQ(check_frame_bounds(bytes_of(header_only(31, 1, three_gib)), three_gib, 0).error(),
              "quadro zstd: janela de 2415919104 bytes acima do limite de 2147483648");
    EXPECT_EQ(
        check_frame_bounds(bytes_of(header_only(31, 0, three_gib)), three_gib, three_gib).error(),
        "quadro zstd: quadro incompleto ou inválido (Src size is incorrect)");
}

}  // namespace
}  // namespace velmor::update
