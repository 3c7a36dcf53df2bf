#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// What the fuzz targets share.
namespace velmor::fuzz {

// Ends the run on a broken invariant, naming it; libFuzzer keeps the input as a crash.
inline void check(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::abort();
}

// Unicode scalar values in a valid UTF-8 text: the bytes that do not continue a sequence.
inline std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace velmor::fuzz
