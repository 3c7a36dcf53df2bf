// Any bytes as a zstd frame of the manifest, decoded into an output of a fixed size, once against
// a small fixed reference (as a patch) and once alone (as a whole file's frame). The output is a
// buffer of exactly that size, so AddressSanitizer sees any byte written past it; the run's
// -malloc_limit_mb sees any allocation that grows with what the frame declares.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support.h"
#include "update/patches/frame_bounds.h"
#include "update/patches/frame_decode.h"

namespace {

using velmor::fuzz::check;

// The sizes of the seeds' file and old file (corpus/frame/).
constexpr std::size_t kOutputSize = 4096;
constexpr std::size_t kReferenceSize = 2048;

std::vector<std::uint8_t> reference_bytes() {
    std::vector<std::uint8_t> reference(kReferenceSize);
    for (std::size_t i = 0; i < reference.size(); ++i)
        reference[i] = static_cast<std::uint8_t>((i * 131) >> 3);
    return reference;
}

void decode_against(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> reference) {
    std::vector<std::uint8_t> output(kOutputSize);
    const bool bounded =
        velmor::update::check_frame_bounds(frame, output.size(), reference.size()).ok();
    const bool decoded = velmor::update::decode_frame(frame, reference, output).ok();
    check(!decoded || bounded, "only a frame within its bounds decodes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> frame(data, size);
    const std::vector<std::uint8_t> reference = reference_bytes();
    decode_against(frame, reference);
    decode_against(frame, {});
    return 0;
}
