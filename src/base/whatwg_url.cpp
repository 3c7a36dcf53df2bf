#include "base/whatwg_url.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/text.h"

namespace velmor {

namespace {

// C0 controls, DEL and every non-ASCII byte.
bool is_c0_or_beyond_ascii(unsigned char c) {
    return c < 0x20 || c > 0x7E;
}

bool in_path_encode_set(unsigned char c) {
    return is_c0_or_beyond_ascii(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
           c == '?' || c == '`' || c == '{' || c == '}';
}

bool in_query_encode_set(unsigned char c) {
    return is_c0_or_beyond_ascii(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
           c == '\'';
}

template <class InSet>
std::string percent_encode(std::string_view text, InSet in_set) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (in_set(byte)) {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || iequals_ascii(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
    return segment == ".." || iequals_ascii(segment, ".%2e") || iequals_ascii(segment, "%2e.") ||
           iequals_ascii(segment, "%2e%2e");
}

// The path of a URL after its host, parsed as WHATWG does for http(s): dot segments resolved,
// the rest percent-encoded; an empty path is "/".
std::string parse_path(std::string_view path) {
    if (path.empty()) return "/";
    std::vector<std::string> segments;
    std::size_t start = 1;  // after the leading "/"
    while (true) {
        const std::size_t end = path.find('/', start);
        const bool last = end == std::string_view::npos;
        const std::string_view segment = path.substr(start, last ? path.npos : end - start);
        if (is_double_dot(segment)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent_encode(segment, in_path_encode_set));
        }
        if (last) break;
        start = end + 1;
    }
    std::string result;
    for (const auto& segment : segments)
        result += "/" + segment;
    return result.empty() ? "/" : result;
}

// "http:" or "https:" when the text starts with either, in any case.
std::optional<std::string_view> http_scheme(std::string_view text) {
    for (std::string_view scheme : {"http:", "https:"}) {
        if (text.size() >= scheme.size() && iequals_ascii(text.substr(0, scheme.size()), scheme)) {
            return scheme;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string normalised_url(std::string_view text) {
    // A URL parser drops tabs and line breaks anywhere, and controls or spaces at either end.
    std::string input(text);
    std::erase_if(input, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.pop_back();
    const auto first = std::find_if(input.begin(), input.end(),
                                    [](char c) { return static_cast<unsigned char>(c) > 0x20; });
    input.erase(input.begin(), first);

    // The host of an http(s) URL starts after the scheme and all the slashes that follow it, and
    // ends where the path, the query or the fragment starts. Other text keeps what comes before
    // its first "/".
    std::string start;
    std::size_t path_start = 0;
    if (const auto scheme = http_scheme(input)) {
        const std::size_t host =
            std::min(input.find_first_not_of('/', scheme->size()), input.size());
        path_start = std::min(input.find_first_of("/?#", host), input.size());
        start = std::string(*scheme) + "//" + input.substr(host, path_start - host);
    } else {
        path_start = input.find('/');
        if (path_start == std::string::npos) return input;
        start = input.substr(0, path_start);
    }

    std::string_view rest = std::string_view(input).substr(path_start);
    rest = rest.substr(0, rest.find('#'));  // the fragment never leaves the client
    const std::size_t query = rest.find('?');
    std::string url = start + parse_path(rest.substr(0, query));
    if (query != std::string_view::npos) {
        url += "?" + percent_encode(rest.substr(query + 1), in_query_encode_set);
    }
    return url;
}

}  // namespace velmor
