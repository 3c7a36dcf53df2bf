#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/zip_methods.h"

namespace velmor::test {

// One entry of a ZIP written field by field, for what libarchive's writer never makes: methods
// other than stored and deflate, NUL bytes and backslashes in names, a local name unlike the
// central one, sizes that lie, an LZMA header of any dictionary.
struct RawEntry {
    std::string name;
    std::string stored;  // the data as the entry holds it, compressed by `method`
    std::uint32_t crc = 0;
    std::uint32_t size = 0;  // what both headers declare the data decompresses to
    std::string local_name;  // in the local header; empty: the same as `name`
    ZipMethod method = ZipMethod::Deflate;
};

[[nodiscard]] std::uint32_t crc_of(const std::string& data);

// An honest entry: `data` compressed by `method`, with its CRC and size.
[[nodiscard]] RawEntry raw_entry(std::string name, const std::string& data,
                                 ZipMethod method = ZipMethod::Deflate);

// Entries with UTF-8 names, mode 0644, a central directory and its end record. An LZMA entry
// flags its end marker (general purpose bit 1).
[[nodiscard]] std::string raw_zip(const std::vector<RawEntry>& entries);

}  // namespace velmor::test
