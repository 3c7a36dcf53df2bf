/*
 * Builds a tiny PE32+ image by putting little-endian numbers at fixed offsets into a zero-filled
 * string. The headers take the first 0x200 bytes and the only section, .rsrc, the next 0x200,
 * where three nested resource directories lead to a version block. The version text is parsed and
 * checked before anything is laid out.
 */
#include "support/windows_program.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace velmor::test {

namespace {

constexpr std::size_t kPe = 0x40;
// After 4 bytes of signature and 20 of file header: 0x58, which puts the section table at 0x148.
constexpr std::size_t kOptional = kPe + 24;
constexpr std::size_t kOptionalBytes = 240;  // PE32+ with its 16 data directories
constexpr std::size_t kSectionTable = kOptional + kOptionalBytes;
constexpr std::size_t kResources = 0x200;           // in the file
constexpr std::uint32_t kResourceAddress = 0x1000;  // in memory
// Three directories of 24 bytes and one data entry of 16 stand before it: 3 * 24 + 16 = 0x58.
constexpr std::size_t kBlock = 0x58;                // the version block, from the resources' start
// 6 bytes of lengths and type, 32 of key with its terminator, 2 of padding, 52 of fixed version
// data.
constexpr std::size_t kBlockBytes = 92;
// Set in an entry's target when it leads to another directory; clear when it leads to a data
// entry.
constexpr std::uint32_t kDirectory = 0x80000000;

// Overwrites in place and never grows the string, so both bytes must already exist.
void put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// A resource directory with one numbered entry.
void directory(std::string& bytes, std::size_t at, std::uint32_t id, std::uint32_t target) {
    put16(bytes, at + 14, 1);
    put32(bytes, at + 16, id);
    put32(bytes, at + 20, target);
}

// Numbers left out stay 0: "1.2.3" gives {1, 2, 3, 0}. A part that is no number, or one above
// 65535 such as 70000, throws, as each must fit 16 bits.
std::array<std::uint32_t, 4> numbers_of(std::string_view version) {
    std::array<std::uint32_t, 4> numbers{};
    for (std::size_t i = 0; i < numbers.size() && !version.empty(); ++i) {
        const auto [end, error] =
            std::from_chars(version.data(), version.data() + version.size(), numbers[i]);
        if (error != std::errc() || numbers[i] > 0xFFFF) {
            throw std::invalid_argument("not a program version: " + std::string(version));
        }
        version.remove_prefix(static_cast<std::size_t>(end - version.data()));
        if (!version.empty()) version.remove_prefix(1);
    }
    return numbers;
}

}  // namespace

std::string windows_program(std::string_view version, std::size_t size) {
    const auto numbers = numbers_of(version);
    // 1024 bytes, which is also the least the result can have: a smaller `size` cuts nothing off.
    std::string bytes(kResources + 0x200, '\0');
    bytes.replace(0, 2, "MZ");
    put32(bytes, 0x3C, kPe);
    bytes.replace(kPe, 4, std::string("PE\0\0", 4));
    put16(bytes, kPe + 4, 0x8664);  // x86-64
    put16(bytes, kPe + 6, 1);       // one section
    put16(bytes, kPe + 20, kOptionalBytes);
    put16(bytes, kPe + 22, 0x22);  // an executable image
    put16(bytes, kOptional, 0x20B);
    put32(bytes, kOptional + 108, 16);
    put32(bytes, kOptional + 112 + 2 * 8, kResourceAddress);
    put32(bytes, kOptional + 112 + 2 * 8 + 4, kBlock + kBlockBytes);

    bytes.replace(kSectionTable, 5, ".rsrc");
    put32(bytes, kSectionTable + 8, kBlock + kBlockBytes);
    put32(bytes, kSectionTable + 12, kResourceAddress);
    put32(bytes, kSectionTable + 16, 0x200);
    put32(bytes, kSectionTable + 20, kResources);

    // Type 16 (a version), name 1, language 0x409, then the data's entry and the block.
    directory(bytes, kResources, 16, kDirectory | 0x18);
    directory(bytes, kResources + 0x18, 1, kDirectory | 0x30);
    directory(bytes, kResources + 0x30, 0x409, 0x48);
    // Directory targets count from the start of the resources, but a data entry holds an address
    // in memory: 0x1058 here.
    put32(bytes, kResources + 0x48, kResourceAddress + kBlock);
    put32(bytes, kResources + 0x4C, kBlockBytes);
    const std::size_t block = kResources + kBlock;
    put16(bytes, block, kBlockBytes);
    put16(bytes, block + 2, 52);
    const std::u16string_view key = u"VS_VERSION_INFO";
    for (std::size_t i = 0; i < key.size(); ++i)
        put16(bytes, block + 6 + 2 * i, key[i]);
    put32(bytes, block + 40, 0xFEEF04BD);
    put32(bytes, block + 44, 0x10000);
    for (const std::size_t at : {block + 48, block + 56}) {  // the file's, then the product's
        put32(bytes, at, numbers[0] << 16 | numbers[1]);
        put32(bytes, at + 4, numbers[2] << 16 | numbers[3]);
    }
    // Bytes after the sections, as a signature or a large program's data would be.
    std::uint32_t state = 0x9E3779B9u ^ numbers[3];
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        bytes.push_back(static_cast<char>(state >> 24));
    }
    return bytes;
}

}  // namespace velmor::test
