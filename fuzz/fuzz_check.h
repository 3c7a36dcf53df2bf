#pragma once

#include <cstdio>
#include <cstdlib>

namespace velmor::fuzz {

// Ends the run on a broken invariant, naming it; libFuzzer keeps the input as a crash.
inline void check(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::abort();
}

}  // namespace velmor::fuzz
