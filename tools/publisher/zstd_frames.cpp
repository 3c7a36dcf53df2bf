/*
 * Compresses content into single zstd frames, alone or as a patch against an old file, and
 * verifies finished frames by decoding them. Both writers go through compress_into, which streams
 * to the output file while hashing and counting the compressed bytes. The size helpers keep the
 * sides in agreement: patch_window_log picks the window a patch is made with, and
 * frame_window_bound gives the largest one check_frame accepts. A patch decodes only with the same
 * old bytes it was made from, passed as the reference.
 */
#include "publisher/zstd_frames.h"

// ZSTD_c_deterministicRefPrefix is among libzstd's experimental parameters.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <thread>
#include <vector>

#include "base/sha256.h"

namespace velmor::publisher {

namespace {

// Decides the level, the number of workers and whether the patch parameters are set. It is
// separate from the reference bytes, so a patch from an empty old file is still made as a patch.
enum class Reference { None, Prefix };

using CompressionContext = std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)>;
using DecompressionContext = std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>;

constexpr std::size_t kOutputChunk = 1 << 20;
// libzstd's worker threads, for compressed forms: at level 19 one thread makes some 3 to 5 MB a
// second and a job is 32 MiB, so a file larger than that is compressed by several at once; the
// output is the same for any number of workers from one on, so the machine's cores change only
// the time. A patch is made by one thread: workers made it no faster (the whole old file is one
// job's prefix).
constexpr unsigned kMostWorkers = 16;

// Zero makes libzstd compress in the calling thread. An unknown core count, reported as 0, is
// raised to 1, so a compressed form always uses a worker.
int worker_count(Reference kind) {
    if (kind == Reference::Prefix) return 0;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers));
}

std::string zstd_error(std::size_t code) {
    return std::string("zstd: ") + ZSTD_getErrorName(code);
}

Result<FrameDigest> compress_into(std::string_view content, std::string_view reference,
                                  Reference kind, DurableFile& out) {
    const CompressionContext context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    if (!context) return fail("zstd: out of memory");
    ZSTD_CCtx* cctx = context.get();
    const auto set = [&](ZSTD_cParameter parameter, int value) {
        return ZSTD_CCtx_setParameter(cctx, parameter, value);
    };
    // The codes are collected and tested together below, before any input is compressed. The
    // pledged size lets the header declare the content size, which check_frame insists on, as it
    // does on the checksum.
    std::vector<std::size_t> codes = {
        set(ZSTD_c_compressionLevel,
            kind == Reference::Prefix ? kPatchLevel : kCompressedFormLevel),
        set(ZSTD_c_checksumFlag, 1),
        set(ZSTD_c_contentSizeFlag, 1),
        set(ZSTD_c_nbWorkers, worker_count(kind)),
        ZSTD_CCtx_setPledgedSrcSize(cctx, content.size()),
    };
    if (kind == Reference::Prefix) {
        // Long distance matching finds repeats far back in the old file, and the window has to
        // span old and new together for those matches to be reachable.
        codes.push_back(set(ZSTD_c_enableLongDistanceMatching, 1));
        codes.push_back(set(ZSTD_c_windowLog,
                            static_cast<int>(patch_window_log(reference.size(), content.size()))));
        // Two mappings that happen to lie side by side would otherwise be matched as one buffer,
        // and the same files would not always give the same patch.
        codes.push_back(set(ZSTD_c_deterministicRefPrefix, 1));
        // libzstd keeps a pointer to the prefix and does not copy it, so the old file must stay
        // mapped until the frame is finished. The prefix applies to the next frame only.
        codes.push_back(ZSTD_CCtx_refPrefix(cctx, reference.data(), reference.size()));
    }
    for (const std::size_t code : codes) {
        if (ZSTD_isError(code)) return fail(zstd_error(code));
    }

    Sha256 digest;
    FrameDigest frame;
    std::vector<char> chunk(kOutputChunk);
    ZSTD_inBuffer input{content.data(), content.size(), 0};
    // All input is offered with ZSTD_e_end from the first call, and the return value is what
    // remains to be flushed, so 0 means the frame is complete. Empty content passes through once
    // too and still gives a valid frame.
    while (true) {
        ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
        const std::size_t left = ZSTD_compressStream2(cctx, &output, &input, ZSTD_e_end);
        if (ZSTD_isError(left)) return fail(zstd_error(left));
        const std::string_view made(chunk.data(), output.pos);
        digest.update(made);
        frame.size += made.size();
        if (auto written = out.write(made); !written) return fail(written.error());
        if (left == 0) break;
    }
    frame.hash = to_hex(digest.finish());
    return frame;
}

}  // namespace

// Each size is bounded before the two are added, so a huge value cannot wrap the sum and slip
// under the limit.
bool can_patch(std::uint64_t reference_size, std::uint64_t content_size) {
    return reference_size <= kMostPatchedBytes && content_size <= kMostPatchedBytes &&
           reference_size + content_size <= kMostPatchedBytes;
}

unsigned patch_window_log(std::uint64_t reference_size, std::uint64_t content_size) {
    // The minimum of 1 keeps `reach - 1` from wrapping when both sizes are zero.
    const std::uint64_t reach = std::max<std::uint64_t>(reference_size + content_size, 1);
    // For 3,000,000 old and 2,000,000 new bytes, the width of 4,999,999 is 23, a window of
    // 8,388,608 bytes. Subtracting 1 first keeps an exact power of two, such as 4,194,304, at 22
    // instead of 23.
    const auto log = static_cast<unsigned>(std::bit_width(reach - 1));  // ceil(log2(reach))
    return std::clamp(log, kSmallestWindowLog, kLargestWindowLog);
}

// The byte counterpart of patch_window_log: the same 5,000,000 bytes round up to 8,388,608.
// Changing the rounding or the smallest window in one function but not the other could make
// check_frame refuse patches made here.
std::uint64_t frame_window_bound(std::uint64_t reference_size, std::uint64_t content_size) {
    const std::uint64_t reach =
        std::max(reference_size + content_size, std::uint64_t{1} << kSmallestWindowLog);
    return std::min(std::bit_ceil(reach), kMostPatchedBytes);
}

Result<FrameDigest> write_compressed_form(std::string_view content, DurableFile& out) {
    return compress_into(content, {}, Reference::None, out);
}

Result<FrameDigest> write_patch(std::string_view reference, std::string_view content,
                                DurableFile& out) {
    if (!can_patch(reference.size(), content.size())) {
        return fail("zstd: " + std::to_string(reference.size() + content.size()) +
                    " bytes, old and new together, are more than a window holds");
    }
    return compress_into(content, reference, Reference::Prefix, out);
}

// The header and length tests come first because they need no decoding and give a precise reason.
Result<void> check_frame(std::string_view frame, std::string_view reference, std::uint64_t size,
                         std::string_view hash) {
    ZSTD_frameHeader header{};
    const std::size_t read = ZSTD_getFrameHeader(&header, frame.data(), frame.size());
    // Zero means the header was read whole; a positive value means more bytes were needed.
    // Skippable frames are refused as well, since they hold no content.
    if (ZSTD_isError(read) || read != 0 || header.frameType != ZSTD_frame) {
        return fail("not a zstd frame");
    }
    const std::size_t length = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
    if (ZSTD_isError(length)) return fail("the frame is cut short: " + zstd_error(length));
    // The length found is that of the first frame, so a second frame or stray bytes behind it are
    // refused.
    if (length != frame.size()) {
        return fail(std::to_string(frame.size() - length) + " bytes after the frame");
    }
    if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) {
        return fail("the frame does not declare its content size");
    }
    if (header.frameContentSize != size) {
        return fail("the frame declares " + std::to_string(header.frameContentSize) +
                    " bytes, not " + std::to_string(size));
    }
    const std::uint64_t bound = frame_window_bound(reference.size(), size);
    if (header.windowSize > bound) {
        return fail("the frame's window of " + std::to_string(header.windowSize) +
                    " bytes is larger than the " + std::to_string(bound) + " its sizes allow");
    }
    if (header.checksumFlag == 0) return fail("the frame carries no checksum");

    const DecompressionContext context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    if (!context) return fail("zstd: out of memory");
    ZSTD_DCtx* dctx = context.get();
    // The window limit is set to the largest log patch_window_log can return, instead of leaving
    // libzstd's default. An empty reference amounts to decoding without a prefix.
    for (const std::size_t code :
         {ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, static_cast<int>(kLargestWindowLog)),
          ZSTD_DCtx_refPrefix(dctx, reference.data(), reference.size())}) {
        if (ZSTD_isError(code)) return fail(zstd_error(code));
    }
    Sha256 digest;
    std::uint64_t decoded = 0;
    std::vector<char> chunk(kOutputChunk);
    ZSTD_inBuffer input{frame.data(), frame.size(), 0};
    while (true) {
        ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
        const std::size_t left = ZSTD_decompressStream(dctx, &output, &input);
        if (ZSTD_isError(left)) return fail("the frame does not decode: " + zstd_error(left));
        digest.update(std::string_view(chunk.data(), output.pos));
        decoded += output.pos;
        if (left == 0) break;
        // With the input used up and room left in the output, nothing is waiting to be flushed and
        // no later call could progress. A full output buffer may leave decoded bytes behind, so
        // then the loop goes round again.
        if (input.pos == input.size && output.pos < output.size) {
            return fail("the frame does not decode: it ends early");
        }
    }
    // The frame's own checksum shows that it decodes to what was compressed; the hash shows that
    // this was the intended file.
    if (decoded != size || to_hex(digest.finish()) != hash) {
        return fail("the frame decodes to other bytes than the file's");
    }
    return success();
}

}  // namespace velmor::publisher
