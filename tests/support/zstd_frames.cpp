#include "support/zstd_frames.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace velmor::test {

namespace {

using CompressorPtr = std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)>;

void check(std::size_t code) {
    if (ZSTD_isError(code)) throw std::runtime_error(ZSTD_getErrorName(code));
}

CompressorPtr compressor(ContentSize size, Checksum checksum) {
    CompressorPtr context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 3));
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag,
                                 checksum == Checksum::On ? 1 : 0));
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag,
                                 size == ContentSize::Declared ? 1 : 0));
    return context;
}

std::string compress(ZSTD_CCtx* context, std::string_view content) {
    std::string frame(ZSTD_compressBound(content.size()), '\0');
    const std::size_t written =
        ZSTD_compress2(context, frame.data(), frame.size(), content.data(), content.size());
    check(written);
    frame.resize(written);
    return frame;
}

int ceil_log2(std::uint64_t value) {
    int log = 0;
    while ((std::uint64_t{1} << log) < value)
        ++log;
    return log;
}

}  // namespace

std::string zstd_frame(std::string_view content, ContentSize size) {
    auto context = compressor(size, Checksum::On);
    return compress(context.get(), content);
}

std::string zstd_frame_with_window(std::string_view content, int window_log) {
    auto context = compressor(ContentSize::Declared, Checksum::On);
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, window_log));
    return compress(context.get(), content);
}

std::string zstd_patch(std::string_view old, std::string_view content, Checksum checksum) {
    auto context = compressor(ContentSize::Declared, checksum);
    const int window_log = std::max(10, ceil_log2(old.size() + content.size()));
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, window_log));
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1));
    check(ZSTD_CCtx_refPrefix(context.get(), old.data(), old.size()));
    return compress(context.get(), content);
}

std::string skippable_frame(std::string_view payload) {
    std::string frame(payload.size() + 8, '\0');
    check(ZSTD_writeSkippableFrame(frame.data(), frame.size(), payload.data(), payload.size(), 0));
    return frame;
}

}  // namespace velmor::test
