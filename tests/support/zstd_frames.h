#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor::test {

// zstd frames made with libzstd as the publisher makes them, for the tests of their decoding.

enum class Checksum { On, Off };
enum class ContentSize { Declared, Unknown };

// One frame of `content`, its size declared, checksum on, level 3.
[[nodiscard]] std::string zstd_frame(std::string_view content,
                                     ContentSize size = ContentSize::Declared);
// The same with its window set to 2^`window_log`, declared in the frame's window descriptor
// when the content is larger than that (no single-segment frame).
[[nodiscard]] std::string zstd_frame_with_window(std::string_view content, int window_log);
// A patch: `content` against `old` as prefix, long-distance matching, windowLog
// max(10, ceil(log2(old + new))), size declared.
[[nodiscard]] std::string zstd_patch(std::string_view old, std::string_view content,
                                     Checksum checksum = Checksum::On);
// A skippable frame holding `payload`.
[[nodiscard]] std::string skippable_frame(std::string_view payload);

}  // namespace velmor::test
