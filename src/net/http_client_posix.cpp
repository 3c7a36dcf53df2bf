#include <curl/curl.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "base/text.h"
#include "net/curl_trust.h"
#include "net/http_client.h"
#include "net/http_client_side.h"
#include "net/proxy.h"
#include "net/redirect_rules.h"
#include "net/url_scheme.h"

namespace velmor::net {

const std::string_view kUserAgent = "VelmorLauncher/0.1 (WebKitGTK; OpenSSL)";

using detail::ClientKind;
using detail::deliver;
using detail::logged;

namespace {

using CurlMulti = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using CurlEasy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlHeaders = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

constexpr int kPollMilliseconds = 250;

// Keeps libcurl's process-wide set-up alive for as long as a client exists.
class CurlLibrary {
public:
    CurlLibrary() : m_ok(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
    ~CurlLibrary() {
        if (m_ok) curl_global_cleanup();
    }
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    bool m_ok;
};

bool is_tls_code(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct HttpClient::Impl {
    ClientKind kind;
    ClientConfig config;
    EnvironmentLookup environment = process_environment();
    CurlLibrary library;
    CurlMulti multi{nullptr, &curl_multi_cleanup};
};

// One request in flight on a client's multi handle, with everything libcurl's callbacks write
// into. Lives on the heap so the callbacks' pointer stays put.
struct Transfer {
    std::shared_ptr<HttpClient::Impl> client;
    CurlEasy easy{nullptr, &curl_easy_cleanup};
    CurlHeaders request_headers{nullptr, &curl_slist_free_all};
    std::string url;
    std::string post_body;
    std::array<char, CURL_ERROR_SIZE> error_buffer{};

    // The latest response's status line and headers (a redirect starts a new set).
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string response_url;
    bool location_seen = false;
    bool headers_done = false;

    // Body hand-over: while a sink is set, the write callback gives each piece to it at once;
    // before that (the head is still being read), it keeps the first piece in `chunk` and
    // pauses the transfer until read_body takes it.
    std::string chunk;
    bool chunk_ready = false;
    bool paused = false;
    const BodySink* sink = nullptr;
    bool sink_stopped = false;

    bool attached = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    std::string multi_failure;

    ~Transfer() {
        if (attached) curl_multi_remove_handle(client->multi.get(), easy.get());
    }

    std::string effective_url() const {
        char* current = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &current);
        return current != nullptr ? std::string(current) : url;
    }

    ClientError error_of(ErrorKind kind, std::optional<std::string> concerned_url) const {
        ClientError error;
        error.kind = kind;
        error.url = std::move(concerned_url);
        if (!multi_failure.empty()) {
            error.causes.push_back(multi_failure);
            return error;
        }
        // libcurl names the TLS layer "SSL"; say TLS so the cause chain classifies as such.
        std::string summary = curl_easy_strerror(result);
        if (is_tls_code(result)) summary = "TLS error (OpenSSL): " + summary;
        error.causes.push_back(summary);
        if (error_buffer[0] != '\0') error.causes.emplace_back(error_buffer.data());
        return error;
    }

    // Drives the client's multi handle until `ready` holds or the transfer has ended.
    template <class Ready>
    void pump(Ready ready) {
        CURLM* multi = client->multi.get();
        while (!ready() && !done) {
            int running = 0;
            const CURLMcode code = curl_multi_perform(multi, &running);
            if (code != CURLM_OK) {
                multi_failure = curl_multi_strerror(code);
                result = CURLE_RECV_ERROR;
                done = true;
                break;
            }
            // The queue holds the endings of every transfer of this client: each goes to its own
            // transfer, or a response read later would wait for an ending already taken. None
            // names a dropped response: removing a handle also drops its queued message.
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                void* owner = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
                auto& finished = *static_cast<Transfer*>(owner);
                finished.done = true;
                finished.result = message->data.result;
            }
            if (ready() || done) break;
            curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
        }
    }

    void resume() {
        if (paused) {
            paused = false;
            curl_easy_pause(easy.get(), CURLPAUSE_CONT);
        }
    }
};

namespace {

size_t on_header(char* buffer, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    std::string_view line(buffer, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);

    if (line.substr(0, 5) == "HTTP/") {
        // A new status line: an interim answer or a redirect came before it.
        transfer.headers.clear();
        transfer.location_seen = false;
        transfer.status = 0;
        transfer.reason.clear();
        const size_t code_start = line.find(' ');
        if (code_start != std::string_view::npos) {
            std::string_view rest = line.substr(code_start + 1);
            const size_t code_end = rest.find(' ');
            transfer.status = std::atoi(std::string(rest.substr(0, code_end)).c_str());
            if (code_end != std::string_view::npos) transfer.reason = rest.substr(code_end + 1);
        }
        return length;
    }
    if (line.empty()) {
        // End of one header block. libcurl follows any 3xx that names a Location.
        const bool interim = transfer.status >= 100 && transfer.status < 200;
        const bool redirect =
            transfer.status >= 300 && transfer.status < 400 && transfer.location_seen;
        transfer.response_url = transfer.effective_url();
        if (!interim && !redirect) transfer.headers_done = true;
        return length;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (iequals_ascii(name, "location")) transfer.location_seen = true;
    transfer.headers.emplace_back(name, value);
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.sink != nullptr) {
        // Anything but the full length makes libcurl end the transfer with a write error.
        if (deliver(*transfer.sink, std::string_view(data, size * count))) return size * count;
        transfer.sink_stopped = true;
        return 0;
    }
    if (transfer.chunk_ready) {
        transfer.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    transfer.headers_done = true;
    transfer.chunk.assign(data, size * count);
    transfer.chunk_ready = true;
    return size * count;
}

// A URL the client would not send: unparsable, or not http/https.
std::optional<ClientError> check_url(std::string_view url) {
    CurlUrl handle(curl_url(), &curl_url_cleanup);
    const std::string text(url);
    const CURLUcode parsed = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0);
    if (parsed != CURLUE_OK) {
        ClientError error;
        error.kind = ErrorKind::Builder;
        error.causes.emplace_back(std::string("invalid URL: ") + curl_url_strerror(parsed));
        return error;
    }
    char* scheme = nullptr;
    curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0);
    const std::string scheme_text = scheme != nullptr ? scheme : "";
    curl_free(scheme);
    if (scheme_text != "http" && scheme_text != "https") {
        ClientError error;
        error.kind = ErrorKind::Builder;
        error.url = text;
        error.causes.emplace_back("URL scheme is not allowed: " + scheme_text);
        return error;
    }
    return std::nullopt;
}

}  // namespace

Response::Response(std::unique_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}
Response::~Response() = default;
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;

int Response::status() const {
    return m_transfer->status;
}

const std::string& Response::url() const {
    return m_transfer->response_url;
}

std::optional<std::string> Response::header_text(std::string_view name) const {
    for (const auto& [header, value] : m_transfer->headers) {
        if (iequals_ascii(header, name)) {
            if (!is_visible_ascii(value)) return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Response::content_length() const {
    curl_off_t length = -1;
    curl_easy_getinfo(m_transfer->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

HttpResult<bool> Response::read_body(const BodySink& sink) {
    Transfer& transfer = *m_transfer;
    if (transfer.chunk_ready) {
        // A piece that arrived with the head, before there was a sink.
        const std::string first = std::move(transfer.chunk);
        transfer.chunk.clear();
        transfer.chunk_ready = false;
        if (!deliver(sink, first)) return false;
    }
    transfer.sink = &sink;
    transfer.resume();
    transfer.pump([] { return false; });
    transfer.sink = nullptr;
    if (transfer.sink_stopped) return false;
    if (transfer.result != CURLE_OK) {
        return fail_with(
            logged(transfer.client->config, transfer.error_of(ErrorKind::Body, std::nullopt)));
    }
    return true;
}

namespace {

std::unique_ptr<Transfer> prepare(const std::shared_ptr<HttpClient::Impl>& client,
                                  std::string_view url) {
    auto transfer = std::make_unique<Transfer>();
    transfer->client = client;
    transfer->url = std::string(url);
    transfer->easy.reset(curl_easy_init());
    CURL* easy = transfer->easy.get();
    if (easy == nullptr) return nullptr;

    curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never from https down to http: the trust in what is downloaded rests on TLS.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     starts_with_https(url) ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent.data());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer.data());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());

    const ClientConfig& config = client->config;
    set_trust(easy, config.ca_file);
    if (client->kind == ClientKind::Query) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(config.query_time_limit.count()));
    } else {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(kDownloadConnectLimit.count()));
        // libcurl leaves paused time out of this check, so a slow consumer is not a stall.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(kDownloadMinimumRate));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(config.download_stall_window.count()));
    }

    // libcurl's own environment reading differs from the launcher's rules: an explicit value
    // (empty for direct) switches it off.
    const ProxyChoice proxy = choose_proxy(client->environment, url);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    // A proxy's answer to CONNECT is a header block of its own; the server's comes after it.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: */*");
    // No "Expect: 100-continue" round trip before a body.
    headers = curl_slist_append(headers, "Expect:");
    transfer->request_headers.reset(headers);
    return transfer;
}

}  // namespace

namespace detail {

HttpResult<Response> send(const std::shared_ptr<HttpClient::Impl>& client, std::string_view url,
                          const Request& request) {
    if (auto invalid = check_url(url)) return fail_with(std::move(*invalid));

    std::unique_ptr<Transfer> transfer = prepare(client, url);
    if (!transfer) {
        ClientError error;
        error.kind = ErrorKind::Builder;
        error.url = std::string(url);
        error.causes.emplace_back("cannot create a transfer handle");
        return fail_with(std::move(error));
    }
    CURL* easy = transfer->easy.get();
    const auto add_header = [&](const std::string& line) {
        transfer->request_headers.reset(
            curl_slist_append(transfer->request_headers.release(), line.c_str()));
    };
    // Written out rather than CURLOPT_RANGE, so the header reads the same as WinHTTP's.
    if (!request.range.empty()) add_header("Range: " + request.range);
    if (request.json_body != nullptr) {
        transfer->post_body = request.json_body->dump();
        add_header("Content-Type: application/json");
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->post_body.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(transfer->post_body.size()));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->request_headers.get());

    if (curl_multi_add_handle(client->multi.get(), easy) != CURLM_OK) {
        ClientError error;
        error.kind = ErrorKind::Builder;
        error.url = std::string(url);
        error.causes.emplace_back("cannot start the transfer");
        return fail_with(std::move(error));
    }
    transfer->attached = true;

    transfer->pump([&] { return transfer->headers_done; });
    if (!transfer->headers_done) {
        if (transfer->result == CURLE_OK) {
            // Ended without a body: the last header block was the answer.
            transfer->headers_done = true;
        } else {
            const bool redirect_failure =
                transfer->result == CURLE_TOO_MANY_REDIRECTS ||
                (transfer->result == CURLE_UNSUPPORTED_PROTOCOL && transfer->location_seen);
            const std::string concerned = redirect_failure && !transfer->response_url.empty()
                                              ? transfer->response_url
                                              : transfer->effective_url();
            return fail_with(transfer->error_of(
                redirect_failure ? ErrorKind::Redirect : ErrorKind::Request, concerned));
        }
    }
    return Response(std::move(transfer));
}

std::shared_ptr<HttpClient::Impl> build_client(ClientKind kind, const ClientConfig& config) {
    auto impl = std::make_shared<HttpClient::Impl>();
    impl->kind = kind;
    impl->config = config;
    if (!impl->library.ok()) return nullptr;
    impl->multi.reset(curl_multi_init());
    if (!impl->multi) return nullptr;
    return impl;
}

const ClientConfig& config_of(const HttpClient::Impl& client) {
    return client.config;
}

const ClientConfig& config_of(const Transfer& transfer) {
    return transfer.client->config;
}

const std::string& sent_reason(const Transfer& transfer) {
    return transfer.reason;
}

}  // namespace detail

}  // namespace velmor::net
