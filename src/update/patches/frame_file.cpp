/*
 * Turns a downloaded frame file into the bytes of a listed file. Data goes from the mapped frame,
 * checked against its listed size and hash, through decode_frame into the mapped output, which is
 * then flushed and hashed. The caller gets that description and still has to compare it with the
 * manifest, since success here does not prove the content right.
 */
#include "update/patches/frame_file.h"

#include <algorithm>
#include <span>
#include <string>

#include "base/mapped_file.h"
#include "base/sha256.h"
#include "update/patches/frame_decode.h"

namespace velmor::update {

namespace {

Result<void> check_listed(std::span<const std::uint8_t> frame, const FrameObject& listed) {
    // The size is compared first, so a file of the wrong length is refused without hashing it.
    if (frame.size() != listed.size) {
        return fail("quadro zstd: " + std::to_string(frame.size()) + " bytes em vez de " +
                    std::to_string(listed.size));
    }
    Sha256 digest;
    digest.update(std::as_bytes(frame));
    if (to_hex(digest.finish()) != listed.hash)
        return fail("quadro zstd: SHA-256 não confere com o manifest");
    return success();
}

net::StreamedBody described(std::span<const std::uint8_t> bytes) {
    Sha256 digest;
    digest.update(std::as_bytes(bytes));
    // A body shorter than kHeadLength gives all its bytes as the head.
    const std::size_t head = std::min(bytes.size(), net::StreamedBody::kHeadLength);
    return net::StreamedBody{bytes.size(), digest.finish(),
                             std::string(reinterpret_cast<const char*>(bytes.data()), head)};
}

}  // namespace

Result<net::StreamedBody> decode_frame_file(const ReceivedFrame& frame, DurableFile& output,
                                            std::uint64_t size) {
    // Only this run writes the frame's file (the game folder's lock): the bytes hashed are the
    // bytes decoded.
    auto frame_bytes = ReadOnlyMapping::map(frame.path);
    if (!frame_bytes) return fail("quadro zstd: " + frame_bytes.error());
    if (auto listed = check_listed(frame_bytes->bytes(), frame.listed); !listed)
        return fail(listed.error());

    // Declared outside the branch so that the mapping outlives it: the decoder reads the reference
    // in place.
    std::optional<ReadOnlyMapping> reference;
    if (frame.reference) {
        auto mapped = ReadOnlyMapping::map(*frame.reference);
        if (!mapped) return fail("cópia antiga: " + mapped.error());
        reference = std::move(mapped).value();
    }
    auto written = WritableMapping::map(output, size);
    if (!written) return fail("escrever: " + written.error());
    auto decoded = decode_frame(frame_bytes->bytes(),
                                reference ? reference->bytes() : std::span<const std::uint8_t>(),
                                written->bytes());
    if (!decoded) return fail(decoded.error());
    if (auto flushed = written->flush(); !flushed) return fail("escrever: " + flushed.error());
    // Hashes what was really written, so bytes decoded against a wrong old file show up as a
    // different SHA-256.
    return described(written->bytes());
}

}  // namespace velmor::update
