#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/durable_file.h"
#include "base/result.h"
#include "net/stream_body.h"
#include "update/release/compressed_forms.h"

namespace velmor::update {

// A zstd frame received into a file, and what the manifest says of it.
struct ReceivedFrame {
    std::filesystem::path path;  // the frame as downloaded, whole
    FrameObject listed;          // its SHA-256 and size as read_compressed_forms gives them
    // For a patch: the old file whose SHA-256 the patch names in "from". Not hashed here: a file
    // other than that one gives bytes whose SHA-256 is not the manifest's, or a failure.
    std::optional<std::filesystem::path> reference;
};

// Decodes a received frame into `output` (the file's temporary file, as the fetcher created it)
// at exactly `size` bytes, the manifest's size of the file, and returns what a downloaded body
// returns (length, SHA-256, first bytes), for the caller to judge against the manifest and to
// finish the file as any download: set its mode, sync, compare, commit; or abandon it.
//
// Order: the frame file's size, then its SHA-256, against `frame.listed`, before a byte of it is
// decoded; then its bounds (update/patches/frame_bounds.h) and the decoding
// (update/patches/frame_decode.h), from the frame and the reference mapped read-only straight
// into the output mapped for writing, so memory stays small whatever the size. Every mapping is
// gone when this returns. Fails with:
//   "quadro zstd: <system text>"                        (the frame file cannot be mapped)
//   "quadro zstd: <N> bytes em vez de <M>"              (the frame file's size)
//   "quadro zstd: SHA-256 não confere com o manifest"
//   "cópia antiga: <system text>"                       (the reference cannot be mapped)
//   "escrever: <system text>"                           (the output: resize, mapping, flush;
//                                                        a full disk is noted by `output`)
//   the texts of decode_frame.
[[nodiscard]] Result<net::StreamedBody> decode_frame_file(const ReceivedFrame& frame,
                                                          DurableFile& output, std::uint64_t size);

}  // namespace velmor::update
