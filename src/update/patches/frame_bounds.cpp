#include "update/patches/frame_bounds.h"

#include <string>

// ZSTD_getFrameHeader is in the part of the interface libzstd keeps for static linking; the
// shared library exports it too.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace velmor::update {

namespace {

constexpr std::uint64_t kSmallestWindow = std::uint64_t{1} << 10;
constexpr std::uint64_t kLargestWindow = std::uint64_t{1} << 31;

// The smallest power of two >= max(2^10, reference + content), at most 2^31: the window the
// publisher gives a patch (windowLog = max(10, ceil(log2(old + new)))); for a whole file's frame
// (no reference), its size rounded up.
std::uint64_t window_limit(std::uint64_t reference_size, std::uint64_t content_size) {
    const bool past_largest =
        content_size >= kLargestWindow || reference_size >= kLargestWindow - content_size;
    const std::uint64_t needed = past_largest ? kLargestWindow : reference_size + content_size;
    std::uint64_t window = kSmallestWindow;
    while (window < needed)
        window <<= 1;
    return window;
}

}  // namespace

Result<void> check_frame_bounds(std::span<const std::uint8_t> frame, std::uint64_t content_size,
                                std::uint64_t reference_size) {
    ZSTD_frameHeader header{};
    const std::size_t read = ZSTD_getFrameHeader(&header, frame.data(), frame.size());
    if (ZSTD_isError(read))
        return fail(std::string("quadro zstd: cabeçalho inválido (") + ZSTD_getErrorName(read) +
                    ")");
    if (read != 0) return fail("quadro zstd: cabeçalho incompleto");
    // A skippable frame's "content size" is the length of the bytes to skip.
    if (header.frameType == ZSTD_skippableFrame)
        return fail("quadro zstd: quadro ignorável em vez de conteúdo");
    if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN)
        return fail("quadro zstd: sem tamanho declarado");
    if (header.frameContentSize != content_size) {
        return fail("quadro zstd: tamanho declarado " + std::to_string(header.frameContentSize) +
                    " em vez de " + std::to_string(content_size));
    }
    // A single-segment frame declares no window: its window is its content size.
    const std::uint64_t limit = window_limit(reference_size, content_size);
    if (header.windowSize > limit) {
        return fail("quadro zstd: janela de " + std::to_string(header.windowSize) +
                    " bytes acima do limite de " + std::to_string(limit));
    }
    // Walks the blocks' headers to the frame's end (and its checksum), decoding nothing.
    const std::size_t length = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
    if (ZSTD_isError(length))
        return fail(std::string("quadro zstd: quadro incompleto ou inválido (") +
                    ZSTD_getErrorName(length) + ")");
    if (length != frame.size()) return fail("quadro zstd: dados após o quadro");
    return success();
}

}  // namespace velmor::update
