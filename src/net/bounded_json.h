#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/memory_budget.h"
#include "base/result.h"

namespace velmor::net {

// JSON nested deeper than this is refused while it is parsed. The launcher's documents are
// three levels deep; recursion over a parsed document must never exhaust a thread's stack.
inline constexpr int kMaxJsonDepth = 512;
// A document that would take more memory than this once parsed is refused while it is built.
// The cap on a body's text does not bound what it becomes: an empty array is three bytes of
// text and some eighty bytes parsed. A manifest takes about 550 bytes per file, so this admits
// some 240,000 files; with the text beside it, a document of any shape stays well under 256 MiB.
inline constexpr std::size_t kMaxJsonMemory = 128 << 20;

// The parser's reader keeps each token it reads twice (its text and its value) and grows both a
// character at a time. A string, a number, or blanks longer than this are refused before the
// parse, so that no one token costs more than a few times this: the launcher's documents hold
// versions, paths, hashes and addresses.
inline constexpr std::size_t kMaxJsonToken = 1 << 20;

// `text` as a document, with no token longer than kMaxJsonToken bytes, built within
// kMaxJsonDepth levels and kMaxJsonMemory bytes, each byte of that estimate drawn from `charged`
// too when given. The failure is the cause: the parser's own text, or which limit the document
// passed.
[[nodiscard]] Result<nlohmann::json> parse_bounded_json(std::string_view text,
                                                        MemoryShare* charged = nullptr);

}  // namespace velmor::net
