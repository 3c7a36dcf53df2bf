/*
 * Fetches a detached signature, checks the caller's document bytes against it and returns the
 * release stamp, mapping each failure to a SignatureFailure kind.
 */
#include "update/signed_document.h"

#include "net/reason_phrases.h"

namespace velmor::update {

Result<ReleaseStamp, SignatureFailure> verify_signed_document(net::HttpClient& client,
                                                              std::string_view signature_url,
                                                              std::string_view document,
                                                              const ReleaseTrust& trust) {
    using Kind = SignatureFailure::Kind;
    auto response = client.get(signature_url);
    if (!response) {
        return fail_with(SignatureFailure{Kind::not_fetched, response.error().display_text()});
    }
    // A response with an error status still counts as a response above, so a 404 has to be stopped
    // here, before its body is read as a signature.
    const int status = response->status();
    if (status < 200 || status > 299) {
        return fail_with(
            SignatureFailure{Kind::not_served,
                             std::to_string(status) + " " + net::reason_phrase_or_unknown(status)});
    }
    // A body that cannot be read counts as not_fetched, like a failed request: no signature was
    // judged yet.
    auto signature = response->read_text(kMostSignatureBytes);
    if (!signature) {
        return fail_with(SignatureFailure{Kind::not_fetched, signature.error().display_text()});
    }
    auto stamp = check_release_signature(document, signature.value(), trust);
    if (!stamp) return fail_with(SignatureFailure{Kind::refused, stamp.error()});
    return std::move(stamp).value();
}

}  // namespace velmor::update
