// Any bytes as a zstd frame of the manifest, decoded into an output of a fixed size, once against
// a small fixed reference (as a patch) and once alone (as a whole file's frame). The output lies
// between two pages nothing may touch, so any byte written before or past it ends the run, even
// from inside libzstd, which carries no sanitizer (the system's library); the run's
// -malloc_limit_mb, which sees every allocation, makes one that grows with what the frame
// declares a crash.

#include <sys/mman.h>
#include <unistd.h>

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

// kOutputSize bytes that end where a page without access begins, with another such page below.
class GuardedOutput {
public:
    GuardedOutput()
        : m_page(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
          m_writable((kOutputSize + m_page - 1) / m_page * m_page),
          m_length(m_writable + 2 * m_page),
          m_pages(::mmap(nullptr, m_length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
        check(m_pages != MAP_FAILED, "the output's pages are mapped");
        check(::mprotect(start(), m_writable, PROT_READ | PROT_WRITE) == 0,
              "the output's own pages are writable");
    }
    ~GuardedOutput() { ::munmap(m_pages, m_length); }
    GuardedOutput(const GuardedOutput&) = delete;
    GuardedOutput& operator=(const GuardedOutput&) = delete;

    [[nodiscard]] std::span<std::uint8_t> bytes() const {
        return {start() + m_writable - kOutputSize, kOutputSize};
    }

private:
    [[nodiscard]] std::uint8_t* start() const {
        return static_cast<std::uint8_t*>(m_pages) + m_page;
    }

    std::size_t m_page;
    std::size_t m_writable;
    std::size_t m_length;
    void* m_pages;
};

std::vector<std::uint8_t> reference_bytes() {
    std::vector<std::uint8_t> reference(kReferenceSize);
    for (std::size_t i = 0; i < reference.size(); ++i)
        reference[i] = static_cast<std::uint8_t>((i * 131) >> 3);
    return reference;
}

void decode_against(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> reference) {
    const GuardedOutput output;
    const bool bounded =
        velmor::update::check_frame_bounds(frame, kOutputSize, reference.size()).ok();
    const bool decoded = velmor::update::decode_frame(frame, reference, output.bytes()).ok();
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
