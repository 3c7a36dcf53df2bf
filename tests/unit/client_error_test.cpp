#include "net/client_error.h"

#include <gtest/gtest.h>

#include "net/reason_phrases.h"

namespace velmor::net {
namespace {

ClientError error_of(ErrorKind kind, std::optional<std::string> url,
                     std::vector<std::string> causes = {}) {
    ClientError error;
    error.kind = kind;
    error.url = std::move(url);
    error.causes = std::move(causes);
    return error;
}

TEST(ClientErrorDisplay, UsesTheKindPhraseAndTheUrl) {
    const std::string url = "https://update.example/client/files/launcher.json";
    struct Case {
        ClientError error;
        std::string expected;
    };
    ClientError not_found = error_of(ErrorKind::Status, url);
    not_found.status = 404;
    not_found.reason_phrase = "Not Found";
    ClientError bad_gateway = error_of(ErrorKind::Status, url);
    bad_gateway.status = 502;
    bad_gateway.reason_phrase = "Bad Gateway";
    ClientError odd = error_of(ErrorKind::Status, url);
    odd.status = 399;
    odd.reason_phrase = "<unknown status code>";
    const Case cases[] = {
        {error_of(ErrorKind::Builder, std::nullopt), "builder error"},
        {error_of(ErrorKind::Request, url), "error sending request for url (" + url + ")"},
        {error_of(ErrorKind::Redirect, url), "error following redirect for url (" + url + ")"},
        {not_found, "HTTP status client error (404 Not Found) for url (" + url + ")"},
        {bad_gateway, "HTTP status server error (502 Bad Gateway) for url (" + url + ")"},
        {odd, "HTTP status server error (399 <unknown status code>) for url (" + url + ")"},
        {error_of(ErrorKind::Body, std::nullopt), "request or response body error"},
        {error_of(ErrorKind::Decode, std::nullopt), "error decoding response body"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.display_text(), c.expected);
}

TEST(ClientErrorDiagnostic, HoldsEveryCause) {
    const ClientError error = error_of(ErrorKind::Request, "https://h/x", {"outer", "inner cause"});
    const std::string diagnostic = error.diagnostic_text();
    EXPECT_NE(diagnostic.find("outer"), std::string::npos);
    EXPECT_NE(diagnostic.find("inner cause"), std::string::npos);
    EXPECT_NE(diagnostic.find("https://h/x"), std::string::npos);
    EXPECT_EQ(error.display_text(), "error sending request for url (https://h/x)");
}

TEST(TlsClassification, LooksAtTheCausesInAnyCase) {
    struct Case {
        std::vector<std::string> causes;
        bool tls;
    };
    const Case cases[] = {
        {{"SSL peer certificate or SSH remote key was not OK"}, true},
        {{"outer", "unable to get local issuer CERTIFICATE"}, true},
        {{"TLS error (OpenSSL): SSL connect error"}, true},
        {{"Couldn't connect to server", "Failed to connect to 127.0.0.1 port 1"}, false},
        {{"Timeout was reached"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_tls_failure(error_of(ErrorKind::Request, "https://h/", c.causes)), c.tls)
            << c.causes.back();
    }
}

TEST(ReasonPhrases, StandardWordingOrUnknown) {
    EXPECT_EQ(reason_phrase_or_unknown(404), "Not Found");
    EXPECT_EQ(reason_phrase_or_unknown(413), "Content Too Large");
    EXPECT_EQ(reason_phrase_or_unknown(422), "Unprocessable Content");
    EXPECT_EQ(reason_phrase_or_unknown(500), "Internal Server Error");
    EXPECT_EQ(reason_phrase_or_unknown(299), "<unknown status code>");
    EXPECT_EQ(reason_phrase_or_unknown(599), "<unknown status code>");
}

}  // namespace
}  // namespace velmor::net
