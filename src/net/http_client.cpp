#include "net/http_client.h"

#include <utility>

#include "net/http_client_side.h"
#include "net/http_log.h"
#include "net/reason_phrases.h"

// What both clients share: reading a body whole on top of read_body, its caps, the status
// failure, and the log. The transfers themselves are each system's (http_client_side.h).

namespace velmor::net {

namespace detail {

ClientError logged(const ClientConfig& config, ClientError error) {
    if (config.log) config.log->write(failure_entry(error));
    return error;
}

bool deliver(const BodySink& sink, std::string_view data) noexcept {
    try {
        return sink(data);
    } catch (...) {
        return false;
    }
}

}  // namespace detail

using detail::config_of;
using detail::logged;

HttpResult<nlohmann::json> Response::read_json() {
    // The text and the document being built count together with every other JSON read in the
    // process; the documents read here are small once parsed and live on only with their caller.
    MemoryShare memory(config_of(*m_transfer).json_memory);
    auto body = read_text(kMaxJsonBody, &memory);
    if (!body) return fail_with(std::move(body).error());
    auto document = parse_json_body(body.value(), &memory);
    if (!document) return fail_with(logged(config_of(*m_transfer), std::move(document).error()));
    return document;
}

HttpResult<std::string> Response::read_text(std::size_t limit, MemoryShare* charged) {
    std::string body;
    bool too_long = false;
    bool over_budget = false;
    // Refused at once: a body that never ends would otherwise fill the memory first.
    auto whole = read_body([&](std::string_view data) {
        too_long = data.size() > limit - body.size();
        over_budget = !too_long && charged && !charged->take(data.size());
        if (too_long || over_budget) return false;
        body += data;
        return true;
    });
    if (!whole) return fail_with(std::move(whole).error());
    if (!whole.value()) {
        ClientError decode_error;
        decode_error.kind = ErrorKind::Decode;
        decode_error.causes.emplace_back(
            too_long      ? "body longer than " + std::to_string(limit) + " bytes"
            : over_budget ? std::string("body would take more memory than the process leaves to "
                                        "JSON")
                          : std::string("out of memory"));
        return fail_with(logged(config_of(*m_transfer), std::move(decode_error)));
    }
    return body;
}

HttpResult<nlohmann::json> parse_json_body(const std::string& body, MemoryShare* charged) {
    ClientError decode_error;
    decode_error.kind = ErrorKind::Decode;
    // A byte-order mark is not JSON, though the parser would skip one.
    if (body.starts_with("\xEF\xBB\xBF")) {
        decode_error.causes.emplace_back("byte-order mark before the JSON value");
        return fail_with(std::move(decode_error));
    }
    auto document = parse_bounded_json(body, charged);
    if (document) return std::move(document).value();
    decode_error.causes.push_back(document.error());
    return fail_with(std::move(decode_error));
}

ClientError Response::status_error() const {
    ClientError error;
    error.kind = ErrorKind::Status;
    error.url = url();
    error.status = status();
    const auto standard = standard_reason_phrase(error.status);
    const std::string& sent = detail::sent_reason(*m_transfer);
    if (!sent.empty() && (!standard || sent != *standard)) {
        error.reason_phrase = sent;
    } else {
        error.reason_phrase = reason_phrase_or_unknown(error.status);
    }
    error.causes.push_back(error.display_text());
    return logged(config_of(*m_transfer), std::move(error));
}

ClientConfig client_config(const Endpoints& endpoints) {
    return {.ca_file = endpoints.ca_file, .log = endpoints.log, .json_memory = endpoints.json_memory};
}

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

namespace {

// Sends, and records in the client's log the status that came back or the failure.
HttpResult<Response> send_logged(const std::shared_ptr<HttpClient::Impl>& client,
                                 std::string_view method, std::string_view url,
                                 const detail::Request& request) {
    auto response = detail::send(client, url, request);
    if (const LogPtr& log = config_of(*client).log) {
        const std::string range = request.range.empty() ? "" : " " + request.range;
        log->write(response ? "http " + std::string(method) + " " + url_for_log(url) + range +
                                  ": " + std::to_string(response->status())
                            : failure_entry(response.error()));
    }
    return response;
}

}  // namespace

HttpResult<Response> HttpClient::get(std::string_view url) {
    return send_logged(m_impl, "GET", url, {});
}

HttpResult<Response> HttpClient::get_ranges(std::string_view url,
                                            std::span<const ByteRange> ranges) {
    std::string header = "bytes=";
    for (const ByteRange& range : ranges) {
        if (&range != ranges.data()) header += ',';
        header += std::to_string(range.first) + "-" + std::to_string(range.last);
    }
    return send_logged(m_impl, "GET", url, {.range = std::move(header)});
}

HttpResult<Response> HttpClient::post_json(std::string_view url, const nlohmann::json& body) {
    return send_logged(m_impl, "POST", url, {.json_body = &body});
}

Result<HttpClient> build_query_client(const ClientConfig& config) {
    auto impl = detail::build_client(detail::ClientKind::Query, config);
    if (!impl) return fail("http client");
    return HttpClient(std::move(impl));
}

Result<HttpClient> build_download_client(const ClientConfig& config) {
    auto impl = detail::build_client(detail::ClientKind::Download, config);
    if (!impl) return fail("http download client");
    return HttpClient(std::move(impl));
}

}  // namespace velmor::net
