// net::choose_proxy with an environment from the input: the first line is the request's URL,
// each further line NAME=VALUE (values of any bytes; the first line of a name counts). The web
// views' settings from the same environment (net::web_view_proxy) must take the same route. The
// WinHTTP side's readings of the same texts: each value as NO_PROXY against the first line as a
// host (net::exempt_from_proxy), and as a proxy in WinHTTP's parts (net::proxy_parts).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/text.h"
#include "net/no_proxy.h"
#include "net/proxy.h"
#include "net/proxy_parts.h"
#include "net/web_proxy.h"
#include "support.h"

namespace {

using velmor::fuzz::check;
using velmor::net::ProxyChoice;
using Environment = std::map<std::string, std::string, std::less<>>;

constexpr std::array<std::string_view, 9> kNamesRead = {
    "REQUEST_METHOD", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
    "ALL_PROXY",      "all_proxy",   "NO_PROXY",    "no_proxy"};

bool has_scheme(std::string_view url, std::string_view scheme) {
    return url.size() > scheme.size() &&
           velmor::iequals_ascii(url.substr(0, scheme.size()), scheme);
}

ProxyChoice choose(const Environment& environment, std::string_view url) {
    const velmor::EnvironmentLookup lookup =
        [&](std::string_view name) -> std::optional<std::string> {
        check(std::find(kNamesRead.begin(), kNamesRead.end(), name) != kNamesRead.end(),
              "only the proxy variables are read");
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
    return velmor::net::choose_proxy(lookup, url);
}

velmor::EnvironmentLookup lookup_in(const Environment& environment) {
    return [&](std::string_view name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
}

// The web views' route for one scheme agrees with the client's for a URL of that scheme: direct
// when the client goes direct, else the same proxy (a scheme may have been added, as libcurl
// reads a proxy without one as http://, and socks5h written as socks5). An HTTP proxy's route is
// its server alone, with libcurl's port when none is named, and the user and password its text
// carried are a login for that server.
void check_web_route(const Environment& environment, std::string_view scheme) {
    const velmor::WebProxySettings web = velmor::net::web_view_proxy(lookup_in(environment));
    const ProxyChoice client = choose(environment, std::string(scheme) + "://host/");
    std::string route = web.default_proxy;
    for (const auto& [name, proxy] : web.scheme_proxies) {
        if (name == scheme) route = proxy;
    }
    const bool web_direct =
        web.mode == velmor::WebProxySettings::Mode::Direct || route.empty() || route == "direct://";
    if (client.proxy.empty()) {
        check(web_direct, "the web views go direct where the client does");
        return;
    }
    const bool everything_excepted =
        std::find(web.ignore_hosts.begin(), web.ignore_hosts.end(), "*") != web.ignore_hosts.end();
    check(web.mode == velmor::WebProxySettings::Mode::Direct || !everything_excepted,
          "\"*\" among the exceptions sends everything direct");
    if (web.mode == velmor::WebProxySettings::Mode::Direct) return;  // "*" excepted everything
    const auto scheme_end = client.proxy.find("://");
    if (scheme_end == std::string::npos ||
        velmor::iequals_ascii(std::string_view(client.proxy).substr(0, scheme_end), "http")) {
        const auto parts = velmor::net::proxy_parts(client.proxy);
        check(parts.ok(), "an HTTP proxy's text has WinHTTP's parts");
        check(route == "http://" + parts->server, "an HTTP proxy's route is its server alone");
        // A port that is no number names no server a question could come from.
        const std::string& server = parts->server;
        const std::string_view port = std::string_view(server).substr(server.rfind(':') + 1);
        const bool numeric_port =
            !port.empty() && port.size() <= 9 &&
            std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (parts->user && numeric_port) {
            std::string host = server.substr(0, server.rfind(':'));
            if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
                host = host.substr(1, host.size() - 2);
            }
            const unsigned number = static_cast<unsigned>(std::stoul(std::string(port)));
            const bool login_kept =
                std::any_of(web.logins.begin(), web.logins.end(), [&](const auto& login) {
                    return login.host == host && login.port == number &&
                           login.user == *parts->user &&
                           login.password == parts->password.value_or("");
                });
            check(login_kept, "an HTTP proxy's user and password are its login");
        }
        return;
    }
    const std::string_view after =
        client.proxy.find("://") == std::string::npos
            ? std::string_view(client.proxy)
            : std::string_view(client.proxy).substr(client.proxy.find("://") + 3);
    check(route.ends_with(after) && route.find("://") != std::string::npos,
          "the web views use the client's proxy");
    for (const std::string& host : web.ignore_hosts) {
        check(!host.empty() && velmor::trim_white_space(host) == host,
              "exceptions are trimmed and never empty");
    }
}

// Whether `value` is the valid text of one of `names`.
bool is_value_of(const Environment& environment, std::string_view value,
                 std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
        const auto found = environment.find(name);
        return found != environment.end() && found->second == value &&
               velmor::is_valid_utf8(found->second);
    });
}

std::string with_flipped_case(std::string text, std::size_t count) {
    for (std::size_t i = 0; i < count && i < text.size(); ++i) {
        char& c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// NO_PROXY's entries are names of any case, each exempting the names below it; "*" exempts all.
void check_exemption(std::string_view no_proxy, std::string_view other_entries,
                     std::string_view host) {
    const bool exempt = velmor::net::exempt_from_proxy(no_proxy, host);
    check(
        velmor::net::exempt_from_proxy(with_flipped_case(std::string(no_proxy), no_proxy.size()),
                                       with_flipped_case(std::string(host), host.size())) == exempt,
        "NO_PROXY's names and the host are compared in any case");
    check(velmor::net::exempt_from_proxy(std::string(no_proxy) + "," + std::string(other_entries),
                                         host) ==
              (exempt || velmor::net::exempt_from_proxy(other_entries, host)),
          "a host is exempt when one entry exempts it");
    check(velmor::net::exempt_from_proxy(std::string(no_proxy) + ",*", host),
          "\"*\" exempts every host");
    check(!velmor::net::exempt_from_proxy("", host) && !velmor::net::exempt_from_proxy(", .", host),
          "no name, no exemption");
    // A host in brackets is compared without them, so "sub." before it is not a name below it.
    if (exempt && !host.starts_with('[')) {
        check(velmor::net::exempt_from_proxy(no_proxy, "sub." + std::string(host)),
              "a name below an exempt host is exempt");
    }
}

// What WinHTTP is given for a proxy text: "host:port" without the scheme, credentials or path,
// and only for HTTP proxies.
void check_proxy_parts(std::string_view text) {
    const velmor::Result<velmor::net::ProxyParts> parts = velmor::net::proxy_parts(text);
    const std::size_t scheme_end = text.find("://");
    const bool http = scheme_end == std::string_view::npos ||
                      velmor::iequals_ascii(text.substr(0, scheme_end), "http");
    check(parts.ok() == http, "only HTTP proxies are read");
    if (!parts) {
        check(parts.error() == "proxy scheme not supported by WinHTTP: " +
                                   velmor::to_lower_ascii(text.substr(0, scheme_end)),
              "other proxies are refused, naming their scheme");
        return;
    }
    const std::string& server = parts->server;
    check(server.find_first_of("/@") == std::string::npos,
          "the server has no path and no credentials");
    const std::size_t colon = server.rfind(':');
    check(colon != std::string::npos &&
              (server.rfind(']') == std::string::npos || colon > server.rfind(']')),
          "the server always has a port");
    const velmor::Result<velmor::net::ProxyParts> again =
        velmor::net::proxy_parts("HTTP://" + server);
    check(again && again->server == server && !again->user && !again->password,
          "the server read again is the same server");
    check(parts->user || !parts->password, "a password only with a user name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t line_end = input.find('\n');
    const std::string url(input.substr(0, line_end));
    Environment environment;
    while (line_end != std::string_view::npos) {
        const std::size_t start = line_end + 1;
        line_end = input.find('\n', start);
        const std::string_view line = input.substr(start, line_end - start);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(line.substr(0, equals), line.substr(equals + 1));
    }

    const ProxyChoice choice = choose(environment, url);
    if (environment.contains("REQUEST_METHOD")) {
        check(choice.proxy.empty() && choice.no_proxy.empty(), "a CGI context goes direct");
    }
    if (choice.proxy.empty()) {
        check(choice.no_proxy.empty(), "exceptions only with a proxy");
    } else if (has_scheme(url, "https://")) {
        check(is_value_of(environment, choice.proxy,
                          {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}),
              "an https proxy comes from the https or the all variables");
    } else if (has_scheme(url, "http://")) {
        check(is_value_of(environment, choice.proxy,
                          {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}),
              "an http proxy comes from the http or the all variables");
    } else {
        check(is_value_of(environment, choice.proxy, {"ALL_PROXY", "all_proxy"}),
              "other URLs use only the all variables");
    }
    if (!choice.no_proxy.empty()) {
        check(is_value_of(environment, choice.no_proxy, {"NO_PROXY", "no_proxy"}),
              "exceptions come from the no-proxy variables");
    }

    // The scheme's case plays no part.
    const ProxyChoice flipped = choose(environment, with_flipped_case(url, 5));
    check(flipped.proxy == choice.proxy && flipped.no_proxy == choice.no_proxy,
          "the scheme's case plays no part");

    // A value that is not UTF-8 is as good as unset.
    Environment without_invalid = environment;
    std::erase_if(without_invalid, [](const auto& variable) {
        return variable.first != "REQUEST_METHOD" && !velmor::is_valid_utf8(variable.second);
    });
    const ProxyChoice valid_only = choose(without_invalid, url);
    check(valid_only.proxy == choice.proxy && valid_only.no_proxy == choice.no_proxy,
          "values that are not UTF-8 count as unset");

    // An upper-case name hides its lower-case form.
    for (const auto& [upper, lower] :
         {std::pair{"HTTPS_PROXY", "https_proxy"}, std::pair{"HTTP_PROXY", "http_proxy"},
          std::pair{"ALL_PROXY", "all_proxy"}, std::pair{"NO_PROXY", "no_proxy"}}) {
        const auto upper_value = without_invalid.find(upper);
        if (upper_value == without_invalid.end()) continue;
        Environment changed = without_invalid;
        changed[lower] = upper_value->second + "-changed";
        const ProxyChoice hidden = choose(changed, url);
        check(hidden.proxy == choice.proxy && hidden.no_proxy == choice.no_proxy,
              "an upper-case name hides its lower-case form");
    }

    check_web_route(environment, "https");
    check_web_route(environment, "http");

    for (const auto& [name, value] : environment) {
        check_exemption(value, name, url);
        check_proxy_parts(value);
    }
    check_proxy_parts(url);
    return 0;
}
