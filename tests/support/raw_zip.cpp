#include "support/raw_zip.h"

#include <zlib.h>

namespace velmor::test {

namespace {

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

}  // namespace

std::uint32_t crc_of(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

RawEntry raw_entry(std::string name, const std::string& data, ZipMethod method) {
    return {std::move(name),
            compressed(method, data),
            crc_of(data),
            static_cast<std::uint32_t>(data.size()),
            {},
            method};
}

std::string raw_zip(const std::vector<RawEntry>& entries) {
    std::string out;
    std::string central;
    for (const RawEntry& entry : entries) {
        const std::string& local_name = entry.local_name.empty() ? entry.name : entry.local_name;
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto length = static_cast<std::uint32_t>(entry.stored.size());
        const auto method = static_cast<std::uint32_t>(entry.method);
        const std::uint32_t flags = entry.method == ZipMethod::Lzma ? 0x0802u : 0x0800u;
        put32(out, 0x04034b50);
        for (const std::uint32_t field : {20u, flags, method, 0u, 0x21u})
            put16(out, field);
        for (const std::uint32_t field : {entry.crc, length, entry.size})
            put32(out, field);
        put16(out, static_cast<std::uint32_t>(local_name.size()));
        put16(out, 0);
        out += local_name + entry.stored;

        put32(central, 0x02014b50);
        for (const std::uint32_t field : {0x0314u, 20u, flags, method, 0u, 0x21u})
            put16(central, field);
        for (const std::uint32_t field : {entry.crc, length, entry.size})
            put32(central, field);
        for (const std::uint32_t field :
             {static_cast<std::uint32_t>(entry.name.size()), 0u, 0u, 0u, 0u})
            put16(central, field);
        put32(central, 0100644u << 16);
        put32(central, offset);
        central += entry.name;
    }
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    const auto count = static_cast<std::uint32_t>(entries.size());
    out += central;
    put32(out, 0x06054b50);
    for (const std::uint32_t field : {0u, 0u, count, count})
        put16(out, field);
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

}  // namespace velmor::test
