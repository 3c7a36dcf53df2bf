/*
 * Splits a download into a request that accepts only a 2xx answer and a transfer of its body into
 * a file, with the caller's label in the failure texts.
 */
#include "selfupdate/build_fetch.h"

#include "net/reason_phrases.h"

namespace velmor::selfupdate {

Result<net::Response> request_build_file(net::HttpClient& client, const std::string& url,
                                         std::string_view what) {
    const std::string name(what);
    auto response = client.get(url);
    if (!response) return fail("GET " + name + ": " + response.error().display_text());
    const int status = response->status();
    if (status < 200 || status > 299) {
        return fail(name + " HTTP " + std::to_string(status) + " " +
                    net::reason_phrase_or_unknown(status));
    }
    return std::move(response).value();
}

Result<net::StreamedBody> receive_build_file(net::Response& response, DurableFile& file,
                                             std::uint64_t size, std::string_view what) {
    // For a size of 1000 the limit is 1001, so a body that is too long shows up as a length other
    // than 1000. Success here does not mean the size is right: the caller must compare the length
    // and the digest.
    auto body = net::stream_body(response, file, nullptr, size + 1);
    if (!body) {
        const net::StreamFailure& failure = body.error();
        return fail(std::string(what) +
                    (failure.step == net::StreamFailure::Step::Receive ? " stream: " : " write: ") +
                    failure.text);
    }
    return std::move(body).value();
}

}  // namespace velmor::selfupdate
