#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "support/run_operation/peak_memory.h"

namespace velmor::test {

std::uint64_t peak_memory_kib() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize / 1024;
}

}  // namespace velmor::test
