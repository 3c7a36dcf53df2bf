#include "net/http_client.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

namespace {

// A body's text as it arrives, kept in blocks that are never moved nor grown, each drawn whole
// from the budget before it is filled: what the text holds in memory is what it has drawn. A
// string grown as the text came held, beside what it had drawn, its old storage while it moved
// to a storage twice as large, and left the allocator every smaller size on the way, which it
// keeps for the next string rather than give it back: two readers of a body without end held
// some 256 MiB where the budget knew of 128.
class TextBlocks {
public:
    explicit TextBlocks(MemoryShare* charged) : m_charged(charged) {}
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;
    ~TextBlocks() { release(); }

    [[nodiscard]] std::size_t size() const { return m_size; }

    // False, with nothing added, when the budget has no room for the block the data needs.
    [[nodiscard]] bool append(std::string_view data) {
        while (!data.empty()) {
            if (m_blocks.empty() || m_last_used == m_blocks.back().size) {
                const std::size_t length = m_blocks.empty()
                                               ? kFirstBlock
                                               : std::min(m_blocks.back().size * 2, kLargestBlock);
                if (m_charged && !m_charged->take(length)) return false;
                try {
                    m_blocks.push_back({std::make_unique_for_overwrite<char[]>(length), length});
                } catch (...) {
                    if (m_charged) m_charged->give_back(length);
                    throw;
                }
                m_last_used = 0;
            }
            Block& block = m_blocks.back();
            const std::size_t taken = std::min(data.size(), block.size - m_last_used);
            std::memcpy(block.bytes.get() + m_last_used, data.data(), taken);
            m_last_used += taken;
            m_size += taken;
            data.remove_prefix(taken);
        }
        return true;
    }

    // The whole text in one string, drawn from the budget before it is made; each block goes as
    // soon as it is copied. Nothing when the budget has no room for it.
    [[nodiscard]] std::optional<std::string> join() {
        if (m_charged && !m_charged->take(m_size)) return std::nullopt;
        std::string text;
        text.reserve(m_size);
        for (std::size_t i = 0; i < m_blocks.size(); ++i) {
            const std::size_t used = i + 1 == m_blocks.size() ? m_last_used : m_blocks[i].size;
            text.append(m_blocks[i].bytes.get(), used);
            m_blocks[i].bytes.reset();
            if (m_charged) m_charged->give_back(m_blocks[i].size);
        }
        m_blocks.clear();
        m_size = 0;
        return text;
    }

private:
    // The first block holds a small document whole; the later ones double up to the largest,
    // so that a long text takes few blocks and a short one little memory.
    static constexpr std::size_t kFirstBlock = 16 << 10;
    static constexpr std::size_t kLargestBlock = 1 << 20;

    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };

    void release() {
        for (const Block& block : m_blocks) {
            if (m_charged && block.bytes) m_charged->give_back(block.size);
        }
        m_blocks.clear();
    }

    MemoryShare* m_charged;
    std::vector<Block> m_blocks;
    std::size_t m_last_used = 0;  // of the last block
    std::size_t m_size = 0;
};

}  // namespace

HttpResult<std::string> Response::read_text(std::size_t limit, MemoryShare* charged) {
    TextBlocks blocks(charged);
    bool too_long = false;
    bool over_budget = false;
    // Refused at once: a body that never ends would otherwise fill the memory first.
    auto whole = read_body([&](std::string_view data) {
        too_long = data.size() > limit - blocks.size();
        over_budget = !too_long && !blocks.append(data);
        return !too_long && !over_budget;
    });
    if (!whole) return fail_with(std::move(whole).error());
    std::optional<std::string> body;
    if (whole.value()) {
        body = blocks.join();
        over_budget = !body;
    }
    if (!body) {
        ClientError decode_error;
        decode_error.kind = ErrorKind::Decode;
        decode_error.causes.emplace_back(
            too_long      ? "body longer than " + std::to_string(limit) + " bytes"
            : over_budget ? std::string("body would take more memory than the process leaves to "
                                        "JSON")
                          : std::string("out of memory"));
        return fail_with(logged(config_of(*m_transfer), std::move(decode_error)));
    }
    return std::move(*body);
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

ClientConfig client_config(const ServerAddresses& server, const ProcessServices& services) {
    return {.ca_file = server.ca_file, .log = services.log, .json_memory = services.json_memory};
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
