#include "net/windows_trust.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/regular_file.h"
#include "base/windows_text.h"

namespace velmor::net {

namespace {

struct CertificateCloser {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateCloser>;

struct ChainCloser {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using CertificateChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainCloser>;

}  // namespace

Result<CertStore> load_roots(const std::string& ca_file) {
    auto text = read_regular_file(std::filesystem::path(to_utf16(ca_file)));
    if (!text) return fail(text.error());
    if (!text.value()) return fail("no such file");
    CertStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!store) return fail(windows_error_text(GetLastError()));
    const std::string& pem = *text.value();
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    size_t at = 0;
    int added = 0;
    while ((at = pem.find(kBegin, at)) != std::string::npos) {
        const size_t end = pem.find(kEnd, at);
        if (end == std::string::npos) break;
        const std::string_view block(pem.data() + at, end + kEnd.size() - at);
        at = end + kEnd.size();
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
            continue;
        if (CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_ALWAYS, nullptr))
            ++added;
    }
    if (added == 0) return fail("no certificate in the file");
    return store;
}

std::optional<std::string> untrusted_chain(HINTERNET request, const std::wstring& server_name,
                                           HCERTSTORE roots) {
    PCCERT_CONTEXT raw = nullptr;
    DWORD size = sizeof(raw);
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size))
        return "no server certificate: " + windows_error_text(GetLastError());
    const Certificate certificate(raw);

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    std::wstring host = server_name;
    ssl.pwszServerName = host.data();

    // Against the system's roots first, then against the file's: the chain is built with the
    // file's certificates at hand, checked for everything but its root (name, dates, usage), and
    // its root must be one of the file's. An engine with the file as its only root store would
    // say the same in one step, but not every system takes one (Wine refuses its configuration).
    // Both chains take the intermediate certificates the server sent.
    CertStore sent_and_file(
        CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!sent_and_file ||
        !CertAddStoreToCollection(sent_and_file.get(), certificate->hCertStore, 0, 0) ||
        !CertAddStoreToCollection(sent_and_file.get(), roots, 0, 0)) {
        return "certificate store: " + windows_error_text(GetLastError());
    }
    DWORD last_error = 0;
    for (const bool file_roots : {false, true}) {
        CERT_CHAIN_PARA chain_para{};
        chain_para.cbSize = sizeof(chain_para);
        PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
        HCERTSTORE at_hand = file_roots ? sent_and_file.get() : certificate->hCertStore;
        if (!CertGetCertificateChain(nullptr, certificate.get(), nullptr, at_hand, &chain_para, 0,
                                     nullptr, &raw_chain)) {
            last_error = GetLastError();
            continue;
        }
        const CertificateChain chain(raw_chain);
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof(policy);
        policy.pvExtraPolicyPara = &ssl;
        if (file_roots) policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof(status);
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy,
                                              &status)) {
            last_error = GetLastError();
            continue;
        }
        if (status.dwError != 0) {
            last_error = status.dwError;
            continue;
        }
        if (!file_roots) return std::nullopt;
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
        const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
        if (PCCERT_CONTEXT found = CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0,
                                                              CERT_FIND_EXISTING, root, nullptr)) {
            CertFreeCertificateContext(found);
            return std::nullopt;
        }
        last_error = static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
    }
    return windows_error_text(last_error);
}

}  // namespace velmor::net
