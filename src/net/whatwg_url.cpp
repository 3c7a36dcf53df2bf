#include "net/whatwg_url.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace velmor::net {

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

// Where the authority starts when the text starts with "scheme://" (a letter, then letters,
// digits, "+", "-" or "."), else npos: a "://" further on is part of a path.
std::size_t authority_start(std::string_view text) {
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0) return std::string_view::npos;
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto in_scheme = [&](char c) {
        return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    const std::string_view scheme = text.substr(0, separator);
    if (!is_letter(scheme.front()) || !std::all_of(scheme.begin(), scheme.end(), in_scheme)) {
        return std::string_view::npos;
    }
    return separator + 3;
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

    // After the scheme, the host ends where the path, the query or the fragment starts.
    const std::size_t authority = authority_start(input);
    const std::size_t path_start =
        authority == std::string::npos
            ? input.find('/')
            : std::min(input.find_first_of("/?#", authority), input.size());
    if (path_start == std::string::npos) return input;

    std::string_view rest = std::string_view(input).substr(path_start);
    rest = rest.substr(0, rest.find('#'));  // the fragment never leaves the client
    const std::size_t query = rest.find('?');
    std::string url = input.substr(0, path_start) + parse_path(rest.substr(0, query));
    if (query != std::string_view::npos) {
        url += "?" + percent_encode(rest.substr(query + 1), in_query_encode_set);
    }
    return url;
}

}  // namespace velmor::net
