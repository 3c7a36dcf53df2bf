#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"

namespace velmor::update {

// What a zstd frame of the manifest must declare before a byte of it is decoded: exactly one
// frame (not a skippable one) and nothing after it; a content size, equal to the manifest's
// size of the file; a window no larger than the smallest power of two that holds both the
// reference and the content (at least 2^10: zstd's smallest), nor than 2^31. `reference_size`
// is the old file's size for a patch, 0 for a whole file's frame. Reads only the frame's header
// and its blocks' headers. Fails with one of:
//   "quadro zstd: cabeçalho incompleto"
//   "quadro zstd: cabeçalho inválido (<libzstd's error name>)"
//   "quadro zstd: quadro ignorável em vez de conteúdo"
//   "quadro zstd: sem tamanho declarado"
//   "quadro zstd: tamanho declarado <N> em vez de <M>"
//   "quadro zstd: janela de <N> bytes acima do limite de <M>"
//   "quadro zstd: quadro incompleto ou inválido (<libzstd's error name>)"
//   "quadro zstd: dados após o quadro"
[[nodiscard]] Result<void> check_frame_bounds(std::span<const std::uint8_t> frame,
                                              std::uint64_t content_size,
                                              std::uint64_t reference_size);

}  // namespace velmor::update
