#pragma once

#include <cstdint>

namespace velmor::test {

// The high-water mark of this program's own memory, in KiB; 0 when the system does not say.
[[nodiscard]] std::uint64_t peak_memory_kib();

}  // namespace velmor::test
