/*
 * Reduces a URL to what the log may show and builds the failure entry around it.
 */
#include "net/http_log.h"

namespace velmor::net {

std::string url_for_log(std::string_view url) {
    std::string_view rest = url;
    std::string kept;
    if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        kept = rest.substr(0, scheme_end + 3);
        rest.remove_prefix(scheme_end + 3);
        const auto authority_end = rest.find_first_of("/?#");
        const auto at = rest.substr(0, authority_end).rfind('@');
        if (at != std::string_view::npos) rest.remove_prefix(at + 1);
    }
    const auto end = rest.find_first_of("?#");
    kept += rest.substr(0, end);
    if (end != std::string_view::npos) kept += "?…";
    return kept;
}

std::string failure_entry(const ClientError& error) {
    // The copy leaves the caller's error with its full URL.
    ClientError shown = error;
    if (shown.url) shown.url = url_for_log(*shown.url);
    return "http failure: " + shown.diagnostic_text();
}

}  // namespace velmor::net
