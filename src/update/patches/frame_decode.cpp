/*
 * Decodes a frame in one call, straight from the caller's frame and reference into the caller's
 * output. The bounds check comes first, then the decoder gets its prefix, then it runs; the spans
 * must stay valid until the call returns.
 */
#include "update/patches/frame_decode.h"

#include <zstd.h>

#include <memory>
#include <string>

#include "update/patches/frame_bounds.h"

namespace velmor::update {

namespace {

using DecoderPtr = std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>;

std::string zstd_failure(std::size_t code) {
    return std::string("quadro zstd: ") + ZSTD_getErrorName(code);
}

}  // namespace

Result<void> decode_frame(std::span<const std::uint8_t> frame,
                          std::span<const std::uint8_t> reference, std::span<std::uint8_t> output) {
    // The output's size stands for the content size: 2000 bytes of output with a reference of 3000
    // allow a window of up to 8192.
    if (auto bounded = check_frame_bounds(frame, output.size(), reference.size()); !bounded)
        return bounded;
    DecoderPtr decoder(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    if (!decoder) return fail("quadro zstd: sem memória para o decodificador");
    // ZSTD_d_windowLogMax is not set: it bounds the buffer of streaming decoding only, and a
    // single pass allocates none (libzstd's zstd.h); the bounds above judged the window.
    if (!reference.empty()) {
        // A prefix serves only the next frame decoded, so it is set on this fresh decoder just
        // before the decoding.
        const std::size_t referenced =
            ZSTD_DCtx_refPrefix(decoder.get(), reference.data(), reference.size());
        if (ZSTD_isError(referenced)) return fail(zstd_failure(referenced));
    }
    const std::size_t decoded = ZSTD_decompressDCtx(decoder.get(), output.data(), output.size(),
                                                    frame.data(), frame.size());
    if (ZSTD_isError(decoded)) return fail(zstd_failure(decoded));
    if (decoded != output.size()) {
        return fail("quadro zstd: " + std::to_string(decoded) + " bytes decodificados em vez de " +
                    std::to_string(output.size()));
    }
    return success();
}

}  // namespace velmor::update
