#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace velmor::net {

enum class ErrorKind {
    Builder,   // the request cannot be built (an unparsable URL, a scheme not allowed)
    Request,   // the request cannot be sent or no response arrives
    Redirect,  // a redirect cannot be followed, or more than 10 in a row
    Status,    // a status failure, produced on a caller's request
    Body,      // the body cannot be read to its end
    Decode,    // the body is not valid JSON
};

// One failure of the HTTP client: what went wrong, the URL it concerns and every underlying
// cause, outermost first.
struct ClientError {
    ErrorKind kind = ErrorKind::Request;
    std::optional<std::string> url;
    std::vector<std::string> causes;
    int status = 0;             // Status only
    std::string reason_phrase;  // Status only: the phrase the display text shows

    // The single line the page shows: the kind's phrase and " for url (...)".
    [[nodiscard]] std::string display_text() const;
    // Everything known about the failure, causes included. Never shown; used to classify.
    [[nodiscard]] std::string diagnostic_text() const;
};

template <class T>
using HttpResult = Result<T, ClientError>;

// Certificate and TLS-layer failures, recognised from the whole chain of causes.
[[nodiscard]] bool is_tls_failure(const ClientError& error);

// A download client's transfer ended by its minimum-rate rule (kDownloadMinimumRate over
// its window): the host stopped sending, or sends too slowly ever to end. Both clients give
// libcurl's words, "Operation too slow. ...", among the causes.
[[nodiscard]] bool is_too_slow(const ClientError& error);

}  // namespace velmor::net
