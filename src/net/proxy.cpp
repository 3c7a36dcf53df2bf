#include "net/proxy.h"

#include <optional>

#include "base/text.h"

namespace velmor::net {

namespace {

// A value that is not valid Unicode counts as absent, like an unset variable.
std::optional<std::string> read_text(const EnvironmentLookup& environment, std::string_view name) {
    std::optional<std::string> value = environment(name);
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

std::optional<std::string> upper_then_lower(const EnvironmentLookup& environment,
                                            std::string_view upper, std::string_view lower) {
    if (auto value = read_text(environment, upper)) return value;
    return read_text(environment, lower);
}

// Something must follow the scheme: "https://" alone takes the ALL_PROXY route, unlike
// net/url_scheme's starts_with_https, which judges a text by its first characters only.
bool starts_with_scheme(std::string_view url, std::string_view scheme) {
    return url.size() > scheme.size() && iequals_ascii(url.substr(0, scheme.size()), scheme);
}

}  // namespace

ProxyChoice choose_proxy(const EnvironmentLookup& environment, std::string_view url) {
    if (environment("REQUEST_METHOD")) return {};

    std::optional<std::string> proxy;
    if (starts_with_scheme(url, "https://")) {
        proxy = upper_then_lower(environment, "HTTPS_PROXY", "https_proxy");
    } else if (starts_with_scheme(url, "http://")) {
        proxy = upper_then_lower(environment, "HTTP_PROXY", "http_proxy");
    }
    if (!proxy) proxy = upper_then_lower(environment, "ALL_PROXY", "all_proxy");

    ProxyChoice choice;
    choice.proxy = proxy.value_or("");
    if (!choice.proxy.empty()) {
        choice.no_proxy = upper_then_lower(environment, "NO_PROXY", "no_proxy").value_or("");
    }
    return choice;
}

}  // namespace velmor::net
