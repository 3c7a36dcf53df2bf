#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"

namespace velmor::update {

// Decodes one zstd frame of the manifest into `output`, whose size is the manifest's size of the
// file, in a single pass that allocates no window: the output is the window, and `reference`
// (the old file's bytes for a patch, empty for a whole file's frame) is the prefix the frame was
// made against, referenced where it lies, never copied. Nothing is decoded unless the frame
// keeps check_frame_bounds (update/patches/frame_bounds.h) for output.size() and
// reference.size(); nothing is written outside `output`. Fails with the bounds' texts, with
// "quadro zstd: <libzstd's error name>" (corrupt data, a checksum that differs), or with
// "quadro zstd: <N> bytes decodificados em vez de <M>". After a failure `output` holds bytes of
// no meaning. A frame made against another reference may decode without failing to other bytes:
// the file's SHA-256 is the judge.
[[nodiscard]] Result<void> decode_frame(std::span<const std::uint8_t> frame,
                                        std::span<const std::uint8_t> reference,
                                        std::span<std::uint8_t> output);

}  // namespace velmor::update
