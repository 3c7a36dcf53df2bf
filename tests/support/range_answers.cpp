#include "support/range_answers.h"

#include <regex>

namespace velmor::test {

RangeRequest parse_range_request(const std::string& head) {
    RangeRequest request;
    const auto space = head.find(' ');
    request.path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    static const std::regex kRangeHeader("\r\nRange: bytes=([0-9,-]+)\r\n");
    static const std::regex kRange("([0-9]+)-([0-9]+)");
    std::smatch header;
    if (!std::regex_search(head, header, kRangeHeader)) return request;
    request.range_text = header[1];
    for (auto it =
             std::sregex_iterator(request.range_text.begin(), request.range_text.end(), kRange);
         it != std::sregex_iterator(); ++it) {
        request.ranges.emplace_back(std::stoull((*it)[1]), std::stoull((*it)[2]));
    }
    return request;
}

std::string raw_answer(const std::string& status, const std::string& body,
                       const std::string& extra_headers) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           extra_headers + "Connection: close\r\n\r\n" + body;
}

std::string content_range_line(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
    return "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
           std::to_string(size) + "\r\n";
}

RangePart faithful_part(const std::string& content) {
    return [&content](std::size_t, std::uint64_t first, std::uint64_t last) {
        return content_range_line(first, last, content.size()) + "\r\n" +
               content.substr(first, last - first + 1);
    };
}

std::string multipart_answer(const Ranges& ranges, const RangePart& part,
                             const std::string& declared_boundary) {
    std::string body;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        body += "\r\n--" + kRangeBoundary + "\r\nContent-Type: application/octet-stream\r\n" +
                part(i, ranges[i].first, ranges[i].second);
    }
    body += "\r\n--" + kRangeBoundary + "--\r\n";
    return raw_answer("206 Partial Content", body,
                      "Content-Type: multipart/byteranges; boundary=" + declared_boundary + "\r\n");
}

}  // namespace velmor::test
