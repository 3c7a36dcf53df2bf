#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/memory_budget.h"
#include "base/process_services.h"
#include "base/result.h"
#include "base/server_addresses.h"
#include "net/bounded_json.h"
#include "net/client_error.h"

namespace velmor::net {

inline constexpr std::chrono::milliseconds kQueryTimeLimit{15'000};
inline constexpr std::chrono::milliseconds kDownloadConnectLimit{30'000};
// A download that receives less than kDownloadMinimumRate bytes a second over this window has
// stalled or crawls: the server or a proxy stopped sending, or drips bytes so slowly that the
// transfer would never end. No real link is that slow for a whole minute: a 9600-baud modem
// carries 960 bytes a second, and TCP through 30 % loss at a second of round trip still some
// 3 KB (1460 bytes ÷ 1 s × 1.22 ÷ √0.3).
inline constexpr std::chrono::seconds kDownloadStallWindow{60};
inline constexpr std::uint32_t kDownloadMinimumRate = 256;

// A body read as JSON longer than this is refused before it is all received. A manifest takes
// about 120 bytes per file, so this is some 550,000 files: far beyond any client. What the text
// becomes is bounded on its own (kMaxJsonMemory).
inline constexpr std::size_t kMaxJsonBody = 64 << 20;

// What every client is built from, besides its kind.
struct ClientConfig {
    std::string ca_file;  // extra PEM bundle trusted besides the system store; empty: none
    std::chrono::milliseconds query_time_limit = kQueryTimeLimit;
    std::chrono::seconds download_stall_window = kDownloadStallWindow;
    // Where each request's status and each failure's diagnostic text go; null: nowhere.
    LogPtr log = nullptr;
    // What JSON bodies read whole draw on together with every other in the process; null: each
    // within its own caps only.
    std::shared_ptr<MemoryBudget> json_memory = nullptr;
};

// The settings an operation's clients take from the servers' trust and the process's services:
// the CA file, the log and the JSON memory.
[[nodiscard]] ClientConfig client_config(const ServerAddresses& server,
                                         const ProcessServices& services);

class HttpClient;
struct Transfer;

// Bytes `first` to `last` of a body, both included.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// Takes one piece of a body as it arrives; false stops the transfer (the sink's own failure).
using BodySink = std::function<bool(std::string_view data)>;

// A response whose status line and headers have arrived. Its body is consumed once: whole (as
// JSON or as text) or handed piece by piece to a sink. It holds its connection until the body
// has been read or the response is dropped.
class Response {
public:
    explicit Response(std::unique_ptr<Transfer> transfer);
    ~Response();
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;

    [[nodiscard]] int status() const;
    [[nodiscard]] const std::string& url() const;
    // Case-insensitive lookup; nothing when absent or when not visible ASCII.
    [[nodiscard]] std::optional<std::string> header_text(std::string_view name) const;
    // The body length the server declared, if it declared one.
    [[nodiscard]] std::optional<std::uint64_t> content_length() const;

    // The whole body as JSON; a decode failure past kMaxJsonBody bytes, or when the document
    // passes kMaxJsonDepth levels or kMaxJsonMemory bytes.
    [[nodiscard]] HttpResult<nlohmann::json> read_json();
    // The whole body as received, for a caller that checks the exact bytes before it parses
    // them; a decode failure past `limit` bytes, refused as soon as the body passes it, or as
    // soon as `charged` (when given) cannot draw the next piece from its budget.
    [[nodiscard]] HttpResult<std::string> read_text(std::size_t limit,
                                                    MemoryShare* charged = nullptr);
    // The rest of the body, handed to `sink` from inside the transfer as it arrives: no copy,
    // no pause between pieces, one piece in memory at a time. True when the body ended, false
    // when the sink stopped it; a failure of the transfer itself is a body failure.
    [[nodiscard]] HttpResult<bool> read_body(const BodySink& sink);

    // The status failure for this response (kind Status, the server's own phrase when it
    // differs from the standard one).
    [[nodiscard]] ClientError status_error() const;

private:
    std::unique_ptr<Transfer> m_transfer;
};

// A body read with read_text as JSON, by the rules of read_json: no byte-order mark, within the
// limits of parse_bounded_json, the document's memory drawn from `charged` when given; a decode
// failure otherwise.
[[nodiscard]] HttpResult<nlohmann::json> parse_json_body(const std::string& body,
                                                         MemoryShare* charged = nullptr);

// One HTTP/1.1 client: the query or the download configuration. Requests of one client reuse
// its connections; nothing is shared between clients.
class HttpClient {
public:
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    [[nodiscard]] HttpResult<Response> get(std::string_view url);
    // A GET of these ranges of the body, in this order: `get` with a Range header, kept on every
    // redirect. The answer is the caller's to judge: for one range a 206 with its Content-Range;
    // for several a 206 "multipart/byteranges" from a server that gives them in one body, or a
    // single range from one that does not; a 200 with the whole body from a server that ignores
    // ranges.
    [[nodiscard]] HttpResult<Response> get_ranges(std::string_view url,
                                                  std::span<const ByteRange> ranges);
    [[nodiscard]] HttpResult<Response> post_json(std::string_view url, const nlohmann::json& body);

    struct Impl;

private:
    friend Result<HttpClient> build_query_client(const ClientConfig& config);
    friend Result<HttpClient> build_download_client(const ClientConfig& config);
    explicit HttpClient(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

// 15-second limit over the whole exchange, body included. Fails with "http client".
[[nodiscard]] Result<HttpClient> build_query_client(const ClientConfig& config);
// 30-second connection limit, no overall limit, but a stalled transfer fails (see
// kDownloadStallWindow). Fails with "http download client".
[[nodiscard]] Result<HttpClient> build_download_client(const ClientConfig& config);

// The User-Agent of every request: the launcher, then the shell framework and the TLS back-end
// this build runs on ("(WebKitGTK; OpenSSL)" on Linux, "(WebView2; SChannel)" on Windows).
extern const std::string_view kUserAgent;

}  // namespace velmor::net
