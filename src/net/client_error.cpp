#include "net/client_error.h"

#include "base/text.h"

namespace velmor::net {

namespace {

std::string kind_phrase(const ClientError& error) {
    switch (error.kind) {
        case ErrorKind::Builder:
            return "builder error";
        case ErrorKind::Request:
            return "error sending request";
        case ErrorKind::Redirect:
            return "error following redirect";
        case ErrorKind::Status: {
            const char* side = error.status >= 400 && error.status <= 499
                                   ? "HTTP status client error"
                                   : "HTTP status server error";
            return std::string(side) + " (" + std::to_string(error.status) + " " +
                   error.reason_phrase + ")";
        }
        case ErrorKind::Body:
            return "request or response body error";
        case ErrorKind::Decode:
            return "error decoding response body";
    }
    return "error sending request";
}

const char* kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Builder:
            return "Builder";
        case ErrorKind::Request:
            return "Request";
        case ErrorKind::Redirect:
            return "Redirect";
        case ErrorKind::Status:
            return "Status";
        case ErrorKind::Body:
            return "Body";
        case ErrorKind::Decode:
            return "Decode";
    }
    return "Request";
}

}  // namespace

std::string ClientError::display_text() const {
    std::string text = kind_phrase(*this);
    if (url) text += " for url (" + *url + ")";
    return text;
}

std::string ClientError::diagnostic_text() const {
    std::string text = std::string("ClientError { kind: ") + kind_name(kind);
    if (kind == ErrorKind::Status) text += "(" + std::to_string(status) + ")";
    if (url) text += ", url: \"" + *url + "\"";
    text += ", causes: [";
    for (std::size_t i = 0; i < causes.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + causes[i] + "\"";
    }
    text += "] }";
    return text;
}

bool is_tls_failure(const ClientError& error) {
    const std::string diagnostic = to_lower_unicode(error.diagnostic_text());
    return diagnostic.find("certificate") != std::string::npos ||
           diagnostic.find("tls") != std::string::npos;
}

bool is_too_slow(const ClientError& error) {
    for (const std::string& cause : error.causes) {
        if (cause.starts_with("Operation too slow")) return true;
    }
    return false;
}

}  // namespace velmor::net
