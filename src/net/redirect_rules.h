#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor::net {

// Redirects followed in a row; one more is a redirect failure.
inline constexpr int kMaxRedirects = 10;

// A redirect's Location against the URL that answered with it, in normalised_url's form: a
// Location with a scheme ("://" before any "/", "?" or "#") stands alone, "//" takes the base's
// scheme, "/" its origin, "?" its path, anything else the base's folder. The side that follows
// redirects itself (WinHTTP's) needs it; libcurl follows its own.
[[nodiscard]] std::string resolve_location(std::string_view base, std::string_view location);

// Why a redirect to `next` is not followed by a request that began at `first`: from https only to
// https, since the trust in what is downloaded rests on TLS; from http to http or https. The
// cause is "Unsupported protocol: redirect to <scheme> refused", the text before the ":" in
// lower case; nothing when it is followed.
[[nodiscard]] std::optional<std::string> refused_redirect(std::string_view first,
                                                          std::string_view next);

}  // namespace velmor::net
