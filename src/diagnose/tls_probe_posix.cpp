/*
 * Probes a server's TLS through libcurl and reports whether its chain is trusted and what it
 * holds. A first handshake verifies the server; if it succeeds, its chain is the result. If the
 * server is refused, a second handshake without verification fetches the chain, while the reason
 * stays that of the first. Other errors make the probe fail.
 */
#include <curl/curl.h>

#include <array>
#include <memory>
#include <string_view>

#include "diagnose/tls_probe.h"
#include "net/curl_trust.h"
#include "net/proxy.h"

namespace velmor::diagnose {

namespace {

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, EasyCleanup>;

enum class Verification { On, Off };

// The code decides the outcome: the error text is filled on success too.
struct Handshake {
    CURLcode code = CURLE_OK;
    std::string error;
    std::vector<CertificateSummary> chain;
};

// The value of a "name:value" entry: "Issuer:CN=x" asked for "Issuer" gives "CN=x". The colon must
// follow at once, so a longer name with the same beginning does not match.
std::string_view field(std::string_view entry, std::string_view name) {
    if (!entry.starts_with(name) || entry.size() <= name.size() || entry[name.size()] != ':')
        return {};
    return entry.substr(name.size() + 1);
}

// The list belongs to the handle and goes with it, so the texts are copied into summaries here.
std::vector<CertificateSummary> chain_of(CURL* easy) {
    curl_certinfo* info = nullptr;
    std::vector<CertificateSummary> chain;
    if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr)
        return chain;
    for (int i = 0; i < info->num_of_certs; ++i) {
        CertificateSummary summary;
        for (const curl_slist* entry = info->certinfo[i]; entry != nullptr; entry = entry->next) {
            const std::string_view text = entry->data;
            if (auto value = field(text, "Subject"); !value.empty()) summary.subject = value;
            if (auto value = field(text, "Issuer"); !value.empty()) summary.issuer = value;
            if (auto value = field(text, "Start date"); !value.empty()) summary.valid_from = value;
            if (auto value = field(text, "Expire date"); !value.empty())
                summary.valid_until = value;
        }
        chain.push_back(std::move(summary));
    }
    return chain;
}

// A connection that ends once the handshake is done: libcurl sends nothing over it.
Handshake shake_hands(const std::string& url, const std::string& ca_file,
                      const EnvironmentLookup& environment, std::chrono::milliseconds limit,
                      Verification verification) {
    Handshake done;
    const CurlEasy easy(curl_easy_init());
    if (!easy) {
        done.code = CURLE_FAILED_INIT;
        done.error = "cannot create a transfer handle";
        return done;
    }
    std::array<char, CURL_ERROR_SIZE> error{};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
    // Has to be set before the transfer, or libcurl collects no certificates for chain_of.
    curl_easy_setopt(handle, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    // The HTTP client's own trust.
    net::set_trust(handle, ca_file);
    if (verification == Verification::Off) {
        // Only to read the chain a refused server sent: the connection carries nothing.
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        // The name check is a separate option: left on, a certificate for another host could still
        // end this handshake.
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    const net::ProxyChoice proxy = net::choose_proxy(environment, url);
    // Set even when empty: an empty string turns the proxy off, where an unset option would let
    // libcurl look in the environment itself.
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    done.code = curl_easy_perform(handle);
    // The buffer has the more precise text, but libcurl may leave it empty.
    done.error = error[0] != '\0' ? error.data() : curl_easy_strerror(done.code);
    done.chain = chain_of(handle);
    return done;
}

// Separates a server that was reached and refused, which is a result, from a failure such as a
// timeout.
bool is_refusal(CURLcode code) {
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
           code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

}  // namespace

Result<TlsProbe> probe_tls(const std::string& url, const std::string& ca_file,
                           const EnvironmentLookup& environment, std::chrono::milliseconds limit) {
    const Handshake trusted = shake_hands(url, ca_file, environment, limit, Verification::On);
    if (trusted.code == CURLE_OK) return TlsProbe{.refused = std::nullopt, .chain = trusted.chain};
    if (!is_refusal(trusted.code)) return fail(trusted.error);
    // A new connection with a limit of its own: with 5000 ms, a refused server can take up to
    // about 10 s in all. Its code is not looked at, so the refusal is reported even if no chain
    // could be read.
    const Handshake shown = shake_hands(url, ca_file, environment, limit, Verification::Off);
    return TlsProbe{.refused = trusted.error, .chain = shown.chain};
}

}  // namespace velmor::diagnose
