#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor::net {

// The standard reason phrase of an HTTP status code (RFC 9110 wording, and the other codes of
// the IANA registry), or nothing for a code that has none.
[[nodiscard]] std::optional<std::string_view> standard_reason_phrase(int status);

// The standard phrase, or "<unknown status code>".
[[nodiscard]] std::string reason_phrase_or_unknown(int status);

}  // namespace velmor::net
