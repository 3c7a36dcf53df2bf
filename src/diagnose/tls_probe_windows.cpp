/*
 * Probes a server's TLS through WinHTTP by sending a HEAD request that tolerates certificate
 * errors, then judging the certificate afterwards. The roots are loaded first, and the URL and the
 * environment's proxy rules decide how the session is opened. Once the request is sent, the
 * server's certificate is taken from it, and with it the others the server sent. An untrusted
 * chain is thus a result with its reason, while a failed step before that is an error.
 */
#include <windows.h>

#include "diagnose/tls_probe.h"
// After windows.h, which they need.
#include <wincrypt.h>
#include <winhttp.h>

#include <cstdio>
#include <memory>

#include "base/windows_text.h"
#include "net/http_client.h"
#include "net/no_proxy.h"
#include "net/proxy.h"
#include "net/proxy_parts.h"
#include "net/windows_trust.h"

namespace velmor::diagnose {

namespace {

struct InternetClose {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetClose>;

struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// Asks twice: the first call gives the length, the second fills the buffer. The length counts the
// closing null, so "CN=ab" needs 6 characters and the last is dropped. The copied blob still
// points to the certificate's own bytes; it is there because the function takes a non-const
// pointer.
std::string name_text(const CERT_NAME_BLOB& name) {
    CERT_NAME_BLOB blob = name;
    const DWORD size = CertNameToStrW(X509_ASN_ENCODING, &blob, CERT_X500_NAME_STR, nullptr, 0);
    std::wstring text(size, L'\0');
    CertNameToStrW(X509_ASN_ENCODING, &blob, CERT_X500_NAME_STR, text.data(), size);
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    return from_utf16(text);
}

// A time that SYSTEMTIME cannot express gives "?".
std::string time_text(const FILETIME& time) {
    SYSTEMTIME utc{};
    if (!FileTimeToSystemTime(&time, &utc)) return "?";
    // Room for the longest output: six 16-bit numbers of at most 5 digits, 5 separators, " UTC"
    // and the null make 30 + 5 + 4 + 1 = 40.
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", utc.wYear, utc.wMonth,
                  utc.wDay, utc.wHour, utc.wMinute, utc.wSecond);
    return text;
}

CertificateSummary summary_of(PCCERT_CONTEXT certificate) {
    return {.subject = name_text(certificate->pCertInfo->Subject),
            .issuer = name_text(certificate->pCertInfo->Issuer),
            .valid_from = time_text(certificate->pCertInfo->NotBefore),
            .valid_until = time_text(certificate->pCertInfo->NotAfter)};
}

// The server's own certificate, then the others it sent.
std::vector<CertificateSummary> chain_of(PCCERT_CONTEXT server) {
    std::vector<CertificateSummary> chain{summary_of(server)};
    PCCERT_CONTEXT other = nullptr;
    // Each call frees the context passed to it, so `other` must not be freed here, and running to
    // the end leaves none held.
    while ((other = CertEnumCertificatesInStore(server->hCertStore, other)) != nullptr) {
        // The store can hold the server's own certificate too, which already stands first.
        if (!CertCompareCertificate(X509_ASN_ENCODING, server->pCertInfo, other->pCertInfo))
            chain.push_back(summary_of(other));
    }
    return chain;
}

// Without a CA file the result is an empty store in memory, so the caller has a valid store in
// both cases.
Result<net::CertStore> roots_of(const std::string& ca_file) {
    if (!ca_file.empty()) return net::load_roots(ca_file);
    net::CertStore empty(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!empty) return fail(windows_error_text(GetLastError()));
    return empty;
}

}  // namespace

Result<TlsProbe> probe_tls(const std::string& url, const std::string& ca_file,
                           const EnvironmentLookup& environment, std::chrono::milliseconds limit) {
    auto roots = roots_of(ca_file);
    if (!roots) return fail("arquivo de CAs: " + roots.error());

    std::wstring wide_url = to_utf16(url);
    std::wstring host(256, L'\0');
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // With a buffer given, WinHttpCrackUrl copies the host into it; a host that does not fit in
    // 256 characters makes it fail.
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<DWORD>(host.size());
    // A null pointer with a nonzero length asks for a pointer into wide_url instead of a copy, so
    // wide_url must stay unchanged until `path` is built.
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts))
        return fail(windows_error_text(GetLastError()));
    // The length returned leaves out the null, so the host shrinks to its real text.
    host.resize(parts.dwHostNameLength);
    const std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);

    // The client's proxy rules, as for any of its requests.
    const net::ProxyChoice proxy = net::choose_proxy(environment, url);
    // Stays empty for a direct connection, whether no proxy is set or the host is exempt.
    std::optional<net::ProxyParts> named;
    if (!proxy.proxy.empty() && !net::exempt_from_proxy(proxy.no_proxy, from_utf16(host))) {
        auto read = net::proxy_parts(proxy.proxy);
        if (!read) return fail(read.error());
        named = std::move(read).value();
    }
    const std::wstring agent = to_utf16(net::kUserAgent);
    const std::wstring proxy_server = named ? to_utf16(named->server) : std::wstring();
    // Proxy and exemption are already decided, so WinHTTP gets no bypass list and does not consult
    // the system's proxy settings. The three handles close in reverse order of creation: request,
    // connection, session.
    const InternetHandle session(
        named ? WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy_server.c_str(),
                            WINHTTP_NO_PROXY_BYPASS, 0)
              : WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return fail(windows_error_text(GetLastError()));
    // The same limit goes to name resolution, connecting, sending and receiving separately, so
    // together they may take longer than `limit`.
    const int each = static_cast<int>(limit.count());
    WinHttpSetTimeouts(session.get(), each, each, each, each);
    const InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail(windows_error_text(GetLastError()));
    const InternetHandle request(
        WinHttpOpenRequest(connection.get(), L"HEAD", path.c_str(), L"HTTP/1.1", WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request) return fail(windows_error_text(GetLastError()));
    if (named && named->user) {
        std::wstring user = to_utf16(*named->user);
        // WinHTTP counts this option's length in characters, not bytes, as with the password
        // below.
        WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY_USERNAME, user.data(),
                         static_cast<DWORD>(user.size()));
    }
    if (named && named->password) {
        std::wstring password = to_utf16(*named->password);
        WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY_PASSWORD, password.data(),
                         static_cast<DWORD>(password.size()));
    }
    // Every chain is let through so that it can be read and judged below; the answer to this
    // request is never read.
    DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    // Must come before the send, during which the handshake takes place.
    WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof(security));
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return fail(windows_error_text(GetLastError()));

    PCCERT_CONTEXT raw = nullptr;
    DWORD size = sizeof(raw);
    if (!WinHttpQueryOption(request.get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size))
        return fail("nenhum certificado do servidor: " + windows_error_text(GetLastError()));
    // The query hands over a context that the caller must free; from here on Certificate does so.
    const Certificate server(raw);
    // The request is still open here, as untrusted_chain works on its handle. Its answer becomes
    // `refused`, where nothing means trusted.
    return TlsProbe{.refused = net::untrusted_chain(request.get(), host, roots.value().get()),
                    .chain = chain_of(server.get())};
}

}  // namespace velmor::diagnose
