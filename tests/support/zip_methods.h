#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace velmor::test {

// The ZIP compression methods a package may use, by their number in the format.
enum class ZipMethod : std::uint16_t {
    Stored = 0,
    Deflate = 8,
    Deflate64 = 9,
    Bzip2 = 12,
    Lzma = 14,
    Zstd = 93,
    Xz = 95,
};

// The methods the launcher's ZIP reader reads, on every system.
inline constexpr ZipMethod kReadMethods[] = {ZipMethod::Stored, ZipMethod::Deflate,
                                             ZipMethod::Bzip2,  ZipMethod::Lzma,
                                             ZipMethod::Xz,     ZipMethod::Zstd};

[[nodiscard]] std::string method_name(ZipMethod method);

// Raw deflate as ZIP stores it (no zlib header), fed piece by piece: a piece ended with
// Z_FULL_FLUSH refers to nothing before it, so a test can repeat it without inflating it.
class RawDeflater {
public:
    RawDeflater();
    ~RawDeflater();
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;

    [[nodiscard]] std::string compress(const std::string& input, int flush);

private:
    z_stream m_stream{};
};

// `data` as an entry of this method holds it: raw deflate (no zlib header), a bzip2 stream, an
// XZ stream, a Zstandard frame, or for LZMA the method's 4-byte header and properties before a
// stream with an end marker (which the entry's flags must announce).
[[nodiscard]] std::string compressed(ZipMethod method, const std::string& data);

}  // namespace velmor::test
