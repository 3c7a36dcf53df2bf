#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <stdexcept>

namespace velmor::test {

// Lowers this process's address-space limit (the soft RLIMIT_AS) for as long as it lives, and
// puts the old one back. A process started meanwhile (run_operation's posix_spawn) keeps the
// limit it was started with for its whole life, from its first mapping on: a machine with that
// much memory and no more. This process is held to it too, so hold one only around starting a
// child, with room above this process's own mappings; under a sanitizer, whose shadow memory is
// terabytes of address space, neither process can run under any such limit.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t bytes) {
        if (::getrlimit(RLIMIT_AS, &m_previous) != 0) {
            throw std::runtime_error("AddressSpaceLimit: getrlimit");
        }
        rlimit lowered = m_previous;
        lowered.rlim_cur = bytes;
        if (m_previous.rlim_max != RLIM_INFINITY && lowered.rlim_cur > m_previous.rlim_max) {
            lowered.rlim_cur = m_previous.rlim_max;
        }
        if (::setrlimit(RLIMIT_AS, &lowered) != 0) {
            throw std::runtime_error("AddressSpaceLimit: setrlimit");
        }
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &m_previous); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit m_previous{};
};

}  // namespace velmor::test
