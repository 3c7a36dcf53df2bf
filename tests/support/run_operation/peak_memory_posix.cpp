#include <fstream>
#include <string>

#include "support/run_operation/peak_memory.h"

namespace velmor::test {

// Not getrusage: posix_spawn shares the parent's memory until exec, and the kernel carries the
// parent's high-water mark over into the child's ru_maxrss.
std::uint64_t peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
    }
    return 0;
}

}  // namespace velmor::test
