#include "net/redirect_rules.h"

#include "base/text.h"
#include "base/whatwg_url.h"
#include "net/url_scheme.h"

namespace velmor::net {

std::string resolve_location(std::string_view base, std::string_view location) {
    const size_t scheme_end = location.find("://");
    const size_t first_special = location.find_first_of("/?#");
    if (scheme_end != std::string_view::npos && scheme_end < first_special)
        return normalised_url(location);
    const size_t base_scheme_end = base.find("://");
    const std::string_view scheme = base.substr(0, base_scheme_end + 1);
    if (location.starts_with("//"))
        return normalised_url(std::string(scheme) + std::string(location));
    const size_t authority_end = base.find_first_of("/?#", base_scheme_end + 3);
    const std::string_view origin = base.substr(0, authority_end);
    if (location.starts_with("/"))
        return normalised_url(std::string(origin) + std::string(location));
    std::string_view path =
        authority_end == std::string_view::npos ? "/" : base.substr(authority_end);
    path = path.substr(0, path.find_first_of("?#"));
    if (location.starts_with("?"))
        return normalised_url(std::string(origin) + std::string(path) + std::string(location));
    path = path.substr(0, path.rfind('/') + 1);
    if (path.empty()) path = "/";
    return normalised_url(std::string(origin) + std::string(path) + std::string(location));
}

std::optional<std::string> refused_redirect(std::string_view first, std::string_view next) {
    if (starts_with_https(next) || (!starts_with_https(first) && starts_with_http(next)))
        return std::nullopt;
    return "Unsupported protocol: redirect to " + to_lower_ascii(next.substr(0, next.find(':'))) +
           " refused";
}

}  // namespace velmor::net
