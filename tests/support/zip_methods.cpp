/*
 * Compresses bytes into the form a ZIP entry of a given method holds, without the ZIP headers
 * around it. Deflate goes through a zlib stream object that can be fed in several calls. The
 * bzip2, LZMA, XZ and Zstandard helpers work in one call: they size a buffer for the worst case,
 * encode into it and cut it to the length written, and they throw when the library reports an
 * error.
 */
#include "support/zip_methods.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <array>
#include <stdexcept>

namespace velmor::test {

std::string method_name(ZipMethod method) {
    switch (method) {
        case ZipMethod::Stored:
            return "stored";
        case ZipMethod::Deflate:
            return "deflate";
        case ZipMethod::Deflate64:
            return "deflate64";
        case ZipMethod::Bzip2:
            return "bzip2";
        case ZipMethod::Lzma:
            return "LZMA";
        case ZipMethod::Zstd:
            return "Zstandard";
        case ZipMethod::Xz:
            return "XZ";
    }
    // Reached only by a value outside the enumerators, which is then named by its number.
    return "method " + std::to_string(static_cast<int>(method));
}

RawDeflater::RawDeflater() {
    // Negative window bits make zlib write raw deflate, without its own header and checksum, as
    // ZIP entries hold it.
    deflateInit2(&m_stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
}

RawDeflater::~RawDeflater() {
    deflateEnd(&m_stream);
}

// Returns only what this call produced. The stream keeps its state between calls, so with a flush
// such as Z_SYNC_FLUSH more input may follow; Z_FINISH ends the stream.
std::string RawDeflater::compress(const std::string& input, int flush) {
    // zlib only reads its input.
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    // zlib counts input in a uInt, so one call's input must fit in 32 bits.
    m_stream.avail_in = static_cast<uInt>(input.size());
    std::string output;
    std::array<char, 64 * 1024> block{};
    // A block filled to the end may mean that more output is waiting, so the loop goes on until
    // one has room left: 150000 bytes come out as 65536, 65536 and 18928.
    do {
        m_stream.next_out = reinterpret_cast<Bytef*>(block.data());
        m_stream.avail_out = static_cast<uInt>(block.size());
        deflate(&m_stream, flush);
        output.append(block.data(), block.size() - m_stream.avail_out);
    } while (m_stream.avail_out == 0);
    return output;
}

namespace {

std::string bzip2_stream(const std::string& data) {
    // bzip2's own bound: 1 % more than the input, plus 600 bytes.
    auto length = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    std::string output(length, '\0');
    // bzip2 only reads its input.
    if (BZ2_bzBuffToBuffCompress(output.data(), &length, const_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    // `length` went in as the room available (1610 for 1000 bytes of input) and came back as the
    // bytes written.
    output.resize(length);
    return output;
}

std::string xz_stream(const std::string& data) {
    std::string output(lzma_stream_buffer_bound(data.size()), '\0');
    // The encoder writes from this position and moves it on, so it ends as the stream's length.
    std::size_t length = 0;
    if (lzma_easy_buffer_encode(LZMA_PRESET_DEFAULT, LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                reinterpret_cast<std::uint8_t*>(output.data()), &length,
                                output.size()) != LZMA_OK) {
        throw std::runtime_error("XZ compression failed");
    }
    output.resize(length);
    return output;
}

// ZIP's LZMA: the LZMA SDK's version (9.20), the size of the properties, the 5 bytes of
// properties, then the raw stream, which liblzma's LZMA1 encoder always ends with a marker.
std::string lzma_entry_data(const std::string& data) {
    lzma_options_lzma options{};
    // Unlike the calls below, this one returns true when it fails.
    if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) {
        throw std::runtime_error("no LZMA preset");
    }
    // The list ends at the LZMA_VLI_UNKNOWN entry. The first filter points at `options`, which
    // must therefore live until the encoding is done.
    const std::array<lzma_filter, 2> filters{
        {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}}};
    std::array<std::uint8_t, 5> properties{};
    if (lzma_properties_encode(filters.data(), properties.data()) != LZMA_OK) {
        throw std::runtime_error("LZMA properties failed");
    }
    // The length is given because the last byte is a NUL, which would otherwise end the text after
    // 3 bytes. The properties' size, 5, is little-endian.
    std::string output("\x09\x14\x05\x00", 4);
    output.append(properties.begin(), properties.end());
    const std::size_t header = output.size();
    output.resize(header + lzma_stream_buffer_bound(data.size()));
    // Encoding starts behind the 9 header bytes and leaves them alone. The size passed is the
    // whole buffer's, not the room left; a stream that does not fit fails and throws.
    std::size_t length = header;
    if (lzma_raw_buffer_encode(filters.data(), nullptr,
                               reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                               reinterpret_cast<std::uint8_t*>(output.data()), &length,
                               output.size()) != LZMA_OK) {
        throw std::runtime_error("LZMA compression failed");
    }
    output.resize(length);
    return output;
}

std::string zstd_frame(const std::string& data) {
    std::string output(ZSTD_compressBound(data.size()), '\0');
    const std::size_t length =
        ZSTD_compress(output.data(), output.size(), data.data(), data.size(), 3);
    // One return value carries either the length or an error code, so it must be checked before it
    // is used as a size.
    if (ZSTD_isError(length)) throw std::runtime_error(ZSTD_getErrorName(length));
    output.resize(length);
    return output;
}

}  // namespace

std::string compressed(ZipMethod method, const std::string& data) {
    switch (method) {
        case ZipMethod::Stored:
            return data;
        case ZipMethod::Deflate:
            // A new deflater for each call, so nothing carries over from one entry to the next.
            return RawDeflater().compress(data, Z_FINISH);
        case ZipMethod::Bzip2:
            return bzip2_stream(data);
        case ZipMethod::Lzma:
            return lzma_entry_data(data);
        case ZipMethod::Zstd:
            return zstd_frame(data);
        case ZipMethod::Xz:
            return xz_stream(data);
        // None of the libraries used here encodes Deflate64, so it ends in the exception below, as
        // does a value outside the enumerators.
        case ZipMethod::Deflate64:
            break;
    }
    throw std::invalid_argument("no encoder for " + method_name(method));
}

}  // namespace velmor::test
