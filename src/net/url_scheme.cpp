#include "net/url_scheme.h"

#include <string>

#include "base/text.h"

namespace velmor::net {

bool starts_with_https(std::string_view url) {
    return url.size() >= 8 && iequals_ascii(url.substr(0, 8), "https://");
}

bool starts_with_http(std::string_view url) {
    return url.size() >= 7 && iequals_ascii(url.substr(0, 7), "http://");
}

std::optional<ClientError> refused_scheme(std::string_view url) {
    if (starts_with_http(url) || starts_with_https(url)) return std::nullopt;
    ClientError error;
    error.kind = ErrorKind::Builder;
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) {
        error.causes.emplace_back("invalid URL: no scheme");
    } else {
        error.url = std::string(url);
        error.causes.emplace_back("URL scheme is not allowed: " +
                                  to_lower_ascii(url.substr(0, colon)));
    }
    return error;
}

}  // namespace velmor::net
