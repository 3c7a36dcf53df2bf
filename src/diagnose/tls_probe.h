#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/result.h"

namespace velmor::diagnose {

// One certificate the server sent, as the system reads it.
struct CertificateSummary {
    std::string subject;
    std::string issuer;
    std::string valid_from;
    std::string valid_until;
};

// What a TLS handshake with the server showed.
struct TlsProbe {
    // Why the system refuses the server's chain, in its own words; nothing: trusted.
    std::optional<std::string> refused;
    // The chain the server sent, its own certificate first.
    std::vector<CertificateSummary> chain;
};

// A TLS handshake with the server of `url` by the HTTP client's route and trust: the proxy the
// environment gives, the system's store and `ca_file` beside it. No request is sent that the
// answer of could be used. Fails when no handshake could be made at all (the connection, the
// proxy, the time limit), with the TLS library's text.
[[nodiscard]] Result<TlsProbe> probe_tls(const std::string& url, const std::string& ca_file,
                                         const EnvironmentLookup& environment,
                                         std::chrono::milliseconds limit);

}  // namespace velmor::diagnose
