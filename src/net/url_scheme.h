#pragma once

#include <optional>
#include <string_view>

#include "net/client_error.h"

namespace velmor::net {

// Whether the text starts with "https://", in any case.
[[nodiscard]] bool starts_with_https(std::string_view url);
// Whether the text starts with "http://", in any case.
[[nodiscard]] bool starts_with_http(std::string_view url);

// A request's URL judged by its scheme alone, before WinHTTP reads the rest: a builder failure
// when it starts with neither "http://" nor "https://" ("invalid URL: no scheme" without a ":",
// else "URL scheme is not allowed: " and the text before the ":" in lower case, with the URL).
// libcurl's parser makes the same judgement on the other side.
[[nodiscard]] std::optional<ClientError> refused_scheme(std::string_view url);

}  // namespace velmor::net
