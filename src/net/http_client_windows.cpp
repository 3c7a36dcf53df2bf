#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "base/text.h"
#include "base/windows_text.h"
#include "net/http_client.h"
#include "net/http_client_side.h"
#include "net/no_proxy.h"
#include "net/proxy.h"
#include "net/proxy_parts.h"
#include "net/redirect_rules.h"
#include "net/url_scheme.h"
#include "net/windows_trust.h"

namespace velmor::net {

const std::string_view kUserAgent = "VelmorLauncher/0.1 (WebView2; SChannel)";

using detail::ClientKind;
using detail::deliver;
using detail::logged;

namespace {

using Clock = std::chrono::steady_clock;

struct InternetCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// What one read asks for at most; WinHTTP says how much has arrived, and a piece is never
// larger than this.
constexpr DWORD kReadPiece = 64 * 1024;

// The parts of an http(s) URL WinHTTP connects with.
struct UrlParts {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // path and query
};

// Nothing and the system's error when WinHTTP cannot read it.
std::optional<UrlParts> crack_url(std::string_view url, DWORD& error) {
    const std::wstring wide = to_utf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        error = GetLastError();
        return std::nullopt;
    }
    UrlParts result;
    result.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    result.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    result.port = parts.nPort;
    result.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    result.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // The fragment is never sent.
    if (const size_t hash = result.path.find(L'#'); hash != std::wstring::npos)
        result.path.resize(hash);
    if (result.path.empty()) result.path = L"/";
    return result;
}

// A URL the client would not send: unparsable, or not http/https.
std::optional<ClientError> check_url(std::string_view url) {
    if (auto refused = refused_scheme(url)) return refused;
    DWORD code = 0;
    if (!crack_url(url, code)) {
        ClientError error;
        error.kind = ErrorKind::Builder;
        error.causes.emplace_back("invalid URL: " + windows_error_text(code));
        return error;
    }
    return std::nullopt;
}

}  // namespace

struct HttpClient::Impl {
    ClientKind kind;
    ClientConfig config;
    EnvironmentLookup environment = process_environment();
    // One WinHTTP session for each proxy the rules chose ("" for none), made when first needed.
    // A session's proxy is fixed when it is opened: that is the one way every WinHTTP takes
    // (Wine ignores the proxy option of a session or a request). The sessions' agent is every
    // request's User-Agent.
    std::map<std::wstring, InternetHandle> sessions;
    std::mutex sessions_lock;
    // The CA file's roots, or why they could not be read (a TLS failure of every https request,
    // as libcurl gives for a CA file it cannot use).
    CertStore roots;
    std::string roots_failure;
};

namespace {

// The session that reaches servers through `proxy_server` ("host:port"; empty: directly); null
// when WinHTTP cannot open one.
HINTERNET session_for(HttpClient::Impl& client, const std::wstring& proxy_server) {
    const std::lock_guard one_at_a_time(client.sessions_lock);
    InternetHandle& session = client.sessions[proxy_server];
    if (!session) {
        const std::wstring agent = to_utf16(kUserAgent);
        session.reset(proxy_server.empty()
                          ? WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                          : WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                        proxy_server.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    }
    return session.get();
}

}  // namespace

// One request: its handles and the head of its response. Redirects are followed before it is
// handed out, so it holds the last hop only.
struct Transfer {
    std::shared_ptr<HttpClient::Impl> client;
    InternetHandle connection;
    InternetHandle request;
    std::string url;  // the URL this request went to
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    bool body_done = false;
    std::optional<Clock::time_point> deadline;  // the query client's
    // The stall rule: bytes and time spent waiting for them since the window began. Time in the
    // sink is not counted, as libcurl leaves a paused transfer out.
    Clock::duration waited{};
    std::uint64_t window_bytes = 0;
    std::uint64_t body_bytes = 0;  // received so far
};

namespace {

// A receive that waited past its time limit: WinHTTP's code, or under Wine the socket's.
bool is_timeout(DWORD code) {
    return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
}

std::string winhttp_error_text(DWORD code) {
    if (is_timeout(code)) return "Timeout was reached";
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "Couldn't resolve host name";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "Couldn't connect to server";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "Failure when receiving data from the peer";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "Weird server reply";
        default:
            return "WinHTTP error " + std::to_string(code);
    }
}

bool is_tls_code(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        case ERROR_WINHTTP_SECURE_FAILURE_PROXY:
            return true;
        default:
            return false;
    }
}

ClientError error_of(ErrorKind kind, std::optional<std::string> url, DWORD code) {
    ClientError error;
    error.kind = kind;
    error.url = std::move(url);
    if (is_tls_code(code)) {
        error.causes.emplace_back("TLS error (SChannel): SSL peer certificate was not OK");
    } else {
        error.causes.push_back(winhttp_error_text(code));
    }
    const std::string system_text = windows_error_text(code);
    if (!system_text.empty()) error.causes.push_back(system_text);
    return error;
}

ClientError error_with(ErrorKind kind, std::optional<std::string> url, std::string cause) {
    ClientError error;
    error.kind = kind;
    error.url = std::move(url);
    error.causes.push_back(std::move(cause));
    return error;
}

// The stall rule's failure, in libcurl's words, as the Linux client gives it.
ClientError too_slow(const ClientConfig& config) {
    return error_with(ErrorKind::Body, std::nullopt,
                      "Operation too slow. Less than " + std::to_string(kDownloadMinimumRate) +
                          " bytes/sec transferred the last " +
                          std::to_string(config.download_stall_window.count()) + " seconds");
}

// Milliseconds left before `moment`, at least 1 (0 would mean no limit).
int ms_until(Clock::time_point moment) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(moment - Clock::now());
    return static_cast<int>(
        std::clamp<std::int64_t>(left.count(), 1, std::numeric_limits<int>::max()));
}

int ms_of(Clock::duration duration) {
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return static_cast<int>(std::clamp<std::int64_t>(count, 1, std::numeric_limits<int>::max()));
}

// Milliseconds left before the query client's deadline, at least 1.
int remaining_ms(const Transfer& transfer) {
    return ms_until(*transfer.deadline);
}

bool past_deadline(const Transfer& transfer) {
    return transfer.deadline && Clock::now() >= *transfer.deadline;
}

// Each wait of WinHTTP's (connecting, sending, each receive) gets what is left of the query
// client's deadline, or for the download client `receive_ms` (the stall window, or what is left
// of it).
void set_time_limits(Transfer& transfer, std::optional<int> receive_ms = std::nullopt) {
    const ClientConfig& config = transfer.client->config;
    if (transfer.deadline) {
        const int left = remaining_ms(transfer);
        WinHttpSetTimeouts(transfer.request.get(), left, left, left, left);
    } else {
        const int stall = receive_ms.value_or(ms_of(config.download_stall_window));
        WinHttpSetTimeouts(transfer.request.get(), 0,
                           static_cast<int>(kDownloadConnectLimit.count()), stall, stall);
    }
}

// WinHTTP's wait for the whole head (on Windows the receive-response time-out covers all of it;
// Wine applies it to each receive instead, and its own default is no limit at all).
void set_head_limit(HINTERNET request, int ms) {
    DWORD limit = static_cast<DWORD>(ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &limit, sizeof(limit));
}

// Ends WinHTTP's wait for a head at `deadline`, from a thread of its own: from then on each
// wait WinHTTP begins (the next receive of a head that drips, the next piece of one that never
// ends) gets 1 ms, and so fails at once with a time-out; the receive under way ends within its
// own time-out, set from the same deadline. Windows times the whole head with the
// receive-response time-out already; Wine times each receive on its own, so a head that drips
// a byte at a time would otherwise outlast any limit.
class HeadWatch {
public:
    HeadWatch(HINTERNET request, Clock::time_point deadline)
        : m_request(request), m_deadline(deadline), m_thread([this] { watch(); }) {}
    ~HeadWatch() {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    HeadWatch(const HeadWatch&) = delete;
    HeadWatch& operator=(const HeadWatch&) = delete;

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_until(lock, m_deadline, [this] { return m_done; })) return;
        // Both: WinHTTP gives a connection its request's time-outs again between the steps of a
        // head (the receive-response one for the head, the receive one after it).
        WinHttpSetTimeouts(m_request, 1, 1, 1, 1);
        DWORD shortest = 1;
        WinHttpSetOption(m_request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &shortest,
                         sizeof(shortest));
    }

    HINTERNET m_request;
    Clock::time_point m_deadline;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;  // last: it starts once the rest is set
};

// The stall rule's failure while the head was awaited: a sending failure, in libcurl's words.
ClientError head_too_slow(const Transfer& transfer) {
    ClientError error = too_slow(transfer.client->config);
    error.kind = ErrorKind::Request;
    error.url = transfer.url;
    error.causes.insert(error.causes.begin(), "Timeout was reached");
    return error;
}

std::optional<std::wstring> query_text(HINTERNET request, DWORD what) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    text.resize(size / sizeof(wchar_t));
    return text;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

void read_head(Transfer& transfer) {
    HINTERNET request = transfer.request.get();
    DWORD status = 0;
    DWORD size = sizeof(status);
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    transfer.status = static_cast<int>(status);
    transfer.reason = from_utf16(query_text(request, WINHTTP_QUERY_STATUS_TEXT).value_or(L""));
    transfer.headers.clear();
    const std::string raw =
        from_utf16(query_text(request, WINHTTP_QUERY_RAW_HEADERS_CRLF).value_or(L""));
    std::string_view rest = raw;
    bool status_line = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (status_line) {
            status_line = false;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        transfer.headers.emplace_back(trimmed(line.substr(0, colon)),
                                      trimmed(line.substr(colon + 1)));
    }
}

const std::string* find_header(const Transfer& transfer, std::string_view name) {
    for (const auto& [header, value] : transfer.headers)
        if (iequals_ascii(header, name)) return &value;
    return nullptr;
}

// Opens the request for `url` with every option of the client, and sends it. `range` is the
// Range header's value, or empty.
std::optional<ClientError> open_and_send(Transfer& transfer, const std::wstring& method,
                                         const std::string& body, const std::string& range) {
    HttpClient::Impl& client = *transfer.client;
    DWORD code = 0;
    const std::optional<UrlParts> parts = crack_url(transfer.url, code);
    if (!parts) {
        return error_with(ErrorKind::Builder, std::nullopt,
                          "invalid URL: " + windows_error_text(code));
    }
    // The launcher's proxy rules choose the proxy of each request, hop by hop.
    const ProxyChoice proxy = choose_proxy(client.environment, transfer.url);
    std::optional<ProxyParts> named;
    if (!proxy.proxy.empty() && !exempt_from_proxy(proxy.no_proxy, from_utf16(parts->host))) {
        Result<ProxyParts> read = proxy_parts(proxy.proxy);
        if (!read) return error_with(ErrorKind::Request, transfer.url, read.error());
        named = std::move(read).value();
    }
    transfer.request.reset();
    HINTERNET session = session_for(client, named ? to_utf16(named->server) : std::wstring());
    if (session == nullptr) return error_of(ErrorKind::Request, transfer.url, GetLastError());
    transfer.connection.reset(WinHttpConnect(session, parts->host.c_str(), parts->port, 0));
    if (!transfer.connection) return error_of(ErrorKind::Request, transfer.url, GetLastError());
    // The URL is already in its sent form (normalised_url's rules): no escaping of our own.
    const DWORD flags = (parts->secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                        WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    transfer.request.reset(WinHttpOpenRequest(transfer.connection.get(), method.c_str(),
                                              parts->path.c_str(), L"HTTP/1.1", WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    HINTERNET request = transfer.request.get();
    if (request == nullptr) return error_of(ErrorKind::Request, transfer.url, GetLastError());

    // Redirects are followed here, so that each hop gets the launcher's proxy rules and the
    // https-only rule; cookies are never kept.
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
    set_time_limits(transfer);

    if (named) {
        if (named->user) {
            std::wstring user = to_utf16(*named->user);
            WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, user.data(),
                             static_cast<DWORD>(user.size()));
        }
        if (named->password) {
            std::wstring password = to_utf16(*named->password);
            WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, password.data(),
                             static_cast<DWORD>(password.size()));
        }
    }

    if (parts->secure && !client.config.ca_file.empty()) {
        if (!client.roots) {
            ClientError error = error_with(
                ErrorKind::Request, transfer.url,
                "TLS error (SChannel): Problem with the SSL CA cert (path? access rights?)");
            error.causes.push_back(client.roots_failure);
            return error;
        }
        // The chain is checked against the CA file and the system's roots below.
        DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof(security));
    }

    std::wstring headers = L"Accept: */*\r\n";
    if (!range.empty()) headers += L"Range: " + to_utf16(range) + L"\r\n";
    if (!body.empty() || method == L"POST") headers += L"Content-Type: application/json\r\n";
    WinHttpAddRequestHeaders(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                             WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    // The head is awaited within what is left of the query client's deadline, or within the
    // download client's stall window, which begins with the request and which the body's first
    // reads go on with. WinHTTP may read the head while sending (Wine does) or while receiving
    // the response; the watch covers both, the TLS handshake too.
    const Clock::time_point started = Clock::now();
    const Clock::time_point head_deadline =
        transfer.deadline ? *transfer.deadline : started + client.config.download_stall_window;
    // Wine reads the TLS handshake and the head with this time-out (its default: none).
    set_head_limit(request, ms_until(head_deadline));
    const auto head_failure = [&](DWORD code) -> ClientError {
        if (is_timeout(code) || Clock::now() >= head_deadline) {
            if (!transfer.deadline) return head_too_slow(transfer);
            return error_of(ErrorKind::Request, transfer.url, ERROR_WINHTTP_TIMEOUT);
        }
        return error_of(ErrorKind::Request, transfer.url, code);
    };
    {
        HeadWatch watch(request, head_deadline);
        const DWORD length = static_cast<DWORD>(body.size());
        if (!WinHttpSendRequest(
                request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()), length,
                length, 0)) {
            return head_failure(GetLastError());
        }
        if (parts->secure && !client.config.ca_file.empty()) {
            if (auto untrusted = untrusted_chain(request, parts->host, client.roots.get())) {
                ClientError error =
                    error_with(ErrorKind::Request, transfer.url,
                               "TLS error (SChannel): SSL peer certificate was not OK");
                error.causes.push_back(std::move(*untrusted));
                return error;
            }
        }
        // On Windows the receive-response time-out covers the whole head.
        const int head_ms = ms_until(head_deadline);
        set_time_limits(transfer, head_ms);
        set_head_limit(request, head_ms);
        if (!WinHttpReceiveResponse(request, nullptr)) return head_failure(GetLastError());
    }
    if (Clock::now() >= head_deadline) return head_failure(ERROR_WINHTTP_TIMEOUT);
    read_head(transfer);
    // The stall window goes on from the request, the head's time counted as waiting with
    // nothing received (libcurl counts body bytes only).
    transfer.waited = Clock::now() - started;
    transfer.window_bytes = 0;
    set_time_limits(transfer);
    return std::nullopt;
}

bool is_redirect(const Transfer& transfer) {
    return transfer.status >= 300 && transfer.status < 400 &&
           find_header(transfer, "location") != nullptr;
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
    return m_transfer->url;
}

std::optional<std::string> Response::header_text(std::string_view name) const {
    const std::string* value = find_header(*m_transfer, name);
    if (value == nullptr || !is_visible_ascii(*value)) return std::nullopt;
    return *value;
}

namespace {

std::optional<std::uint64_t> declared_length(const Transfer& transfer) {
    const std::string* value = find_header(transfer, "content-length");
    if (value == nullptr || value->empty() ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(*value);
}

// A body that ended before the length its server declared: WinHTTP reports the end of the
// connection as the end of the body.
std::optional<ClientError> cut_short(const Transfer& transfer) {
    const std::optional<std::uint64_t> declared = declared_length(transfer);
    if (!declared || transfer.body_bytes >= *declared) return std::nullopt;
    return error_with(ErrorKind::Body, std::nullopt,
                      "transfer closed with " + std::to_string(*declared - transfer.body_bytes) +
                          " bytes remaining to read");
}

}  // namespace

std::optional<std::uint64_t> Response::content_length() const {
    return declared_length(*m_transfer);
}

HttpResult<bool> Response::read_body(const BodySink& sink) {
    Transfer& transfer = *m_transfer;
    const ClientConfig& config = transfer.client->config;
    HINTERNET request = transfer.request.get();
    std::vector<char> piece;
    const auto body_failure = [&](ClientError error) {
        transfer.body_done = true;
        transfer.request.reset();
        return fail_with(logged(config, std::move(error)));
    };
    while (!transfer.body_done) {
        if (past_deadline(transfer)) {
            return body_failure(error_with(ErrorKind::Body, std::nullopt, "Timeout was reached"));
        }
        if (transfer.deadline) set_time_limits(transfer);
        const Clock::time_point asked = Clock::now();
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) {
            const DWORD code = GetLastError();
            if (is_timeout(code) && !transfer.deadline) {
                return body_failure(too_slow(config));
            }
            return body_failure(error_of(ErrorKind::Body, std::nullopt, code));
        }
        if (available == 0) {
            if (auto cut = cut_short(transfer)) return body_failure(std::move(*cut));
            transfer.body_done = true;
            break;
        }
        piece.resize(std::min(available, kReadPiece));
        DWORD read = 0;
        if (!WinHttpReadData(request, piece.data(), static_cast<DWORD>(piece.size()), &read))
            return body_failure(error_of(ErrorKind::Body, std::nullopt, GetLastError()));
        if (read == 0) {
            if (auto cut = cut_short(transfer)) return body_failure(std::move(*cut));
            transfer.body_done = true;
            break;
        }
        transfer.body_bytes += read;
        if (!transfer.deadline) {
            // Less than the minimum rate over the window, counting only the waits for data.
            transfer.waited += Clock::now() - asked;
            transfer.window_bytes += read;
            if (transfer.waited >= config.download_stall_window) {
                const auto seconds = static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::seconds>(transfer.waited).count());
                if (transfer.window_bytes < seconds * kDownloadMinimumRate) {
                    return body_failure(too_slow(config));
                }
                transfer.waited = {};
                transfer.window_bytes = 0;
            }
        }
        if (!deliver(sink, std::string_view(piece.data(), read))) {
            // The rest of the body is not wanted: the connection is not reused.
            transfer.body_done = true;
            transfer.request.reset();
            return false;
        }
    }
    return true;
}

namespace detail {

HttpResult<Response> send(const std::shared_ptr<HttpClient::Impl>& client, std::string_view url,
                          const Request& request) {
    if (auto invalid = check_url(url)) return fail_with(std::move(*invalid));

    auto transfer = std::make_unique<Transfer>();
    transfer->client = client;
    transfer->url = std::string(url);
    if (client->kind == ClientKind::Query)
        transfer->deadline = Clock::now() + client->config.query_time_limit;
    std::wstring method = request.json_body != nullptr ? L"POST" : L"GET";
    std::string body = request.json_body != nullptr ? request.json_body->dump() : std::string();

    for (int followed = 0;; ++followed) {
        if (auto failure = open_and_send(*transfer, method, body, request.range)) {
            return fail_with(std::move(*failure));
        }
        if (!is_redirect(*transfer)) break;
        if (followed == kMaxRedirects) {
            ClientError error = error_with(ErrorKind::Redirect, transfer->url,
                                           "Number of redirects hit maximum amount");
            error.causes.push_back("Maximum (" + std::to_string(kMaxRedirects) +
                                   ") redirects followed");
            return fail_with(std::move(error));
        }
        const std::string next =
            resolve_location(transfer->url, *find_header(*transfer, "location"));
        if (auto refused = refused_redirect(url, next)) {
            return fail_with(error_with(ErrorKind::Redirect, transfer->url, std::move(*refused)));
        }
        // As libcurl: 301, 302 and 303 turn a POST into a GET; 307 and 308 repeat it.
        if (method == L"POST" &&
            (transfer->status == 301 || transfer->status == 302 || transfer->status == 303)) {
            method = L"GET";
            body.clear();
        }
        transfer->url = next;
    }
    return Response(std::move(transfer));
}

std::shared_ptr<HttpClient::Impl> build_client(ClientKind kind, const ClientConfig& config) {
    auto impl = std::make_shared<HttpClient::Impl>();
    impl->kind = kind;
    impl->config = config;
    // The direct session is opened at once: a system where it cannot be has no HTTP at all.
    if (session_for(*impl, std::wstring()) == nullptr) return nullptr;
    if (!config.ca_file.empty()) {
        auto roots = load_roots(config.ca_file);
        if (roots) {
            impl->roots = std::move(roots).value();
        } else {
            impl->roots_failure = config.ca_file + ": " + roots.error();
        }
    }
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
