/*
 * Finds the version of a Windows program by walking its PE structure through a read function the
 * caller supplies. The path runs from the DOS header to the PE headers, the section table, three
 * levels of the resource tree and last the version block. Each step takes its offset from the
 * bytes of an earlier one, so the order is fixed. Section and entry counts are bounded before they
 * size a read. Headers that cannot be read give NotAProgram; a fault from the resource tables
 * onward gives NoVersionResource.
 */
#include "selfupdate/program_version.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace velmor::selfupdate {

namespace {

constexpr std::uint32_t kResourceTableIndex = 2;
constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
constexpr std::size_t kSectionHeaderBytes = 40;
constexpr std::size_t kFixedInfoBytes = 52;
// "VS_VERSION_INFO" in UTF-16 with its terminator, padded to four bytes after the block's
// three 16-bit fields.
constexpr std::u16string_view kVersionKey = u"VS_VERSION_INFO";
// 6 bytes of fields and 16 UTF-16 units of 2 bytes make 38, rounded up to 40.
constexpr std::size_t kFixedInfoOffset = 40;
// A program has a few dozen sections and resource types; the numbers in a header are not taken
// on trust beyond that.
constexpr std::size_t kMostSections = 96;
constexpr std::size_t kMostEntries = 4096;

struct Section {
    std::uint32_t address = 0;
    std::uint32_t size_in_file = 0;
    std::uint32_t file_offset = 0;
};

// Little-endian. The casts to unsigned char keep a byte of 0x80 or more from being sign-extended
// over the other half. There is no bounds check here: the caller must already hold the byte at `at
// + 1`.
std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) |
           static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16;
}

// Reads what it is asked for exactly, or nothing.
class Reader {
public:
    explicit Reader(const ReadProgramBytes& read) : m_read(read) {}

    std::optional<std::string> exactly(std::uint64_t offset, std::size_t length) const {
        auto bytes = m_read(offset, length);
        // A short answer, as at the end of the file, counts as a failure, so callers may index up
        // to the length they asked for.
        if (!bytes || bytes->size() != length) return std::nullopt;
        return bytes;
    }

private:
    // Held by reference: the function must outlive the reader.
    const ReadProgramBytes& m_read;
};

// Where an address of the loaded image lies in the file.
std::optional<std::uint64_t> file_offset_of(const std::vector<Section>& sections,
                                            std::uint32_t address, std::uint32_t length) {
    for (const Section& section : sections) {
        const std::uint64_t start = section.address;
        const std::uint64_t in_file = section.size_in_file;
        // Summed in 64 bits, so that an address near the 32-bit limit cannot wrap round and seem
        // to fit. The whole range must lie in the part of the section that the file stores.
        if (address < start || address + std::uint64_t(length) > start + in_file) continue;
        // With a section loaded at 0x3000 and stored at 0x1200, address 0x3010 lies at 0x1210 in
        // the file.
        return std::uint64_t(section.file_offset) + (address - start);
    }
    return std::nullopt;
}

// The first entry of a resource directory at `offset` in the resource table (`id`: only the one
// with that number), as its raw offset field.
std::optional<std::uint32_t> directory_entry(const Reader& reader, std::uint64_t table,
                                             std::uint32_t offset,
                                             std::optional<std::uint32_t> id) {
    auto head = reader.exactly(table + offset, 16);
    if (!head) return std::nullopt;
    // The two counts are of entries named by text and entries named by number, which follow the
    // 16-byte header in that order, 8 bytes each.
    const std::size_t count = std::size_t(u16_at(*head, 12)) + u16_at(*head, 14);
    if (count == 0 || count > kMostEntries) return std::nullopt;
    auto entries = reader.exactly(table + offset + 16, count * 8);
    if (!entries) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t name = u32_at(*entries, i * 8);
        // An entry named by text has the high bit of its first field set, so it cannot match a
        // small type number such as 16.
        if (!id || name == *id) return u32_at(*entries, i * 8 + 4);
    }
    return std::nullopt;
}

}  // namespace

ProgramVersion read_program_version(const ReadProgramBytes& read) {
    const Reader reader(read);
    auto dos = reader.exactly(0, 64);
    if (!dos || dos->compare(0, 2, "MZ") != 0) return ProgramVersionFault::NotAProgram;
    const std::uint32_t pe = u32_at(*dos, 0x3C);
    // 4 bytes of signature and 20 of file header; the optional header starts right after them, at
    // pe + 24.
    auto headers = reader.exactly(pe, 24);
    // The length is given because the signature ends in two zero bytes, where a plain literal
    // would be cut.
    if (!headers || headers->compare(0, 4, std::string_view("PE\0\0", 4)) != 0) {
        return ProgramVersionFault::NotAProgram;
    }
    const std::size_t section_count = u16_at(*headers, 6);
    const std::size_t optional_size = u16_at(*headers, 20);
    auto optional = reader.exactly(pe + 24, optional_size);
    if (!optional || optional_size < 2 || section_count > kMostSections) {
        return ProgramVersionFault::NotAProgram;
    }
    // PE32 and PE32+ place the data directories differently.
    const std::uint16_t magic = u16_at(*optional, 0);
    const std::size_t directories = magic == 0x20b ? 112 : magic == 0x10b ? 96 : 0;
    if (directories == 0 || optional_size < directories) return ProgramVersionFault::NotAProgram;
    // The directory count is the field just before the first directory: at 108 in PE32+, at 92 in
    // PE32.
    const std::uint32_t directory_count = u32_at(*optional, directories - 4);
    // Directories take 8 bytes each, so in PE32+ the resource entry is at 112 + 2 * 8 = 128. Both
    // the count and the header's real size must cover it before it is read.
    const std::size_t resource_entry = directories + kResourceTableIndex * 8;
    if (directory_count <= kResourceTableIndex || optional_size < resource_entry + 8) {
        return ProgramVersionFault::NoVersionResource;
    }
    const std::uint32_t resource_address = u32_at(*optional, resource_entry);

    // The section table begins where the optional header ends, by the size the file header states.
    auto table = reader.exactly(pe + 24 + optional_size, section_count * kSectionHeaderBytes);
    if (!table) return ProgramVersionFault::NotAProgram;
    std::vector<Section> sections;
    for (std::size_t i = 0; i < section_count; ++i) {
        const std::size_t at = i * kSectionHeaderBytes;
        sections.push_back({.address = u32_at(*table, at + 12),
                            .size_in_file = u32_at(*table, at + 16),
                            .file_offset = u32_at(*table, at + 20)});
    }
    if (resource_address == 0) return ProgramVersionFault::NoVersionResource;
    const auto resources = file_offset_of(sections, resource_address, 16);
    if (!resources) return ProgramVersionFault::NoVersionResource;

    // Type, then name, then language: the first version resource, in its first language. The
    // first two levels name directories, the last the resource's data.
    const std::array<std::optional<std::uint32_t>, 3> levels = {kVersionResourceType, std::nullopt,
                                                                std::nullopt};
    // Both offsets count from the start of the resource table, where the root directory lies at 0.
    std::uint32_t directory = 0;
    std::uint32_t data_entry = 0;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        const auto entry = directory_entry(reader, *resources, directory, levels[level]);
        if (!entry) return ProgramVersionFault::NoVersionResource;
        const bool names_directory = (*entry & kSubdirectoryBit) != 0;
        // The high bit must be set at levels 0 and 1 and clear at level 2; otherwise a data entry
        // would be walked as a directory, or the reverse.
        if (names_directory != (level + 1 < levels.size())) {
            return ProgramVersionFault::NoVersionResource;
        }
        (names_directory ? directory : data_entry) = *entry & ~kSubdirectoryBit;
    }
    auto data = reader.exactly(*resources + data_entry, 16);
    if (!data) return ProgramVersionFault::NoVersionResource;
    constexpr std::size_t kBlockBytes = kFixedInfoOffset + kFixedInfoBytes;
    // Unlike the offsets in the tree, the data entry's first field is an address of the loaded
    // image, so it goes through the sections again. Its second field is the size of the data.
    const auto block_at = file_offset_of(sections, u32_at(*data, 0), kBlockBytes);
    if (u32_at(*data, 4) < kBlockBytes || !block_at) return ProgramVersionFault::NoVersionResource;
    auto block = reader.exactly(*block_at, kBlockBytes);
    if (!block || u16_at(*block, 2) < kFixedInfoBytes)
        return ProgramVersionFault::NoVersionResource;
    // Runs one step past the key to check its terminator too, so a longer key that starts the same
    // is refused. The last unit read ends at byte 38, inside the block.
    for (std::size_t i = 0; i <= kVersionKey.size(); ++i) {
        const char16_t expected = i < kVersionKey.size() ? kVersionKey[i] : u'\0';
        if (u16_at(*block, 6 + 2 * i) != expected) return ProgramVersionFault::NoVersionResource;
    }
    if (u32_at(*block, kFixedInfoOffset) != kFixedInfoSignature) {
        return ProgramVersionFault::NoVersionResource;
    }
    const std::uint32_t high = u32_at(*block, kFixedInfoOffset + 16);
    const std::uint32_t low = u32_at(*block, kFixedInfoOffset + 20);
    const auto version =
        LauncherVersion::read(std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) +
                              "." + std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF));
    if (!version) return ProgramVersionFault::NoVersionResource;
    return *version;
}

}  // namespace velmor::selfupdate
