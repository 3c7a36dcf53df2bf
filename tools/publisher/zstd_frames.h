#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/durable_file.h"
#include "base/result.h"

namespace velmor::publisher {

// The zstd frames a release offers beside its raw files: a file's compressed form ("zstd"), one
// frame of the whole file, and a patch, one frame made with an old version's exact bytes as its
// prefix, so that it holds little more than what changed. Both declare the content size in
// their header and carry zstd's checksum; a launcher bounds the window it decodes with by the
// sizes alone (frame_window_bound).

// Level 19 for both: the frames are made once on the build machine and fetched by every player
// (figures: docs/benchmarks.md, "Measurements behind design choices").
inline constexpr int kCompressedFormLevel = 19;
inline constexpr int kPatchLevel = 19;
// zstd's smallest window, and the largest a decoder takes (ZSTD_WINDOWLOG_MAX on 64 bits): a
// patch of an old and a new file larger together than that is not made.
inline constexpr unsigned kSmallestWindowLog = 10;
inline constexpr unsigned kLargestWindowLog = 31;
inline constexpr std::uint64_t kMostPatchedBytes = std::uint64_t{1} << kLargestWindowLog;

// Whether a patch can turn an old file of `reference_size` bytes into one of `content_size`.
[[nodiscard]] bool can_patch(std::uint64_t reference_size, std::uint64_t content_size);

// The window a patch is made with: max(10, ceil(log2(reference + content))), so that the last
// byte made still reaches the first byte of the old file.
[[nodiscard]] unsigned patch_window_log(std::uint64_t reference_size, std::uint64_t content_size);

// The largest window a frame may declare, the launcher's bound: the smallest power of two of at
// least max(2^10, reference + content), and at most 2^31 (reference 0 for a compressed form).
[[nodiscard]] std::uint64_t frame_window_bound(std::uint64_t reference_size,
                                               std::uint64_t content_size);

// A frame as written: its size and its SHA-256 (64 lower-case hex digits).
struct FrameDigest {
    std::uint64_t size = 0;
    std::string hash;
};

// Writes the compressed form of `content` to `out`, hashed as it is written.
[[nodiscard]] Result<FrameDigest> write_compressed_form(std::string_view content, DurableFile& out);

// Writes the patch that turns `reference` into `content` to `out`, hashed as it is written;
// can_patch must hold. Long-distance matching finds the old file's code where a recompiled
// program moved it.
[[nodiscard]] Result<FrameDigest> write_patch(std::string_view reference, std::string_view content,
                                              DurableFile& out);

// Refuses `frame` unless a launcher would take it and it gives exactly the file of `size` bytes
// whose SHA-256 is `hash`, decoded with `reference` as its prefix (empty for a compressed form):
// one zstd frame and nothing after it, the content size declared and equal to `size`, a window
// within frame_window_bound, the checksum flag set, and the bytes decoded.
[[nodiscard]] Result<void> check_frame(std::string_view frame, std::string_view reference,
                                       std::uint64_t size, std::string_view hash);

}  // namespace velmor::publisher
