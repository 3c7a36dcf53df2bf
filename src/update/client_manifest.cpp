/*
 * Fetches the release manifest and turns it into a parsed document, checking its signature first
 * when release keys are configured. fetch_client_manifest makes the request and hands the open
 * response to read_manifest, which reads the text, has verify_release check it, and only then
 * parses it. The same client serves both the manifest and its signature, and the first failure
 * ends the run of steps with its text.
 */
#include "update/client_manifest.h"

#include <chrono>

#include "base/update_server.h"
#include "update/game_folder.h"
#include "update/signed_document.h"

namespace velmor::update {

namespace {

// The manifest's exact bytes against the signature served beside it.
Result<ReleaseStamp> verify_release(net::HttpClient& client, const Endpoints& endpoints,
                                    std::string_view manifest,
                                    const std::filesystem::path& target) {
    // Read before the signature is requested: without the folder's accepted serial there is
    // nothing to compare the release against, so a failure here stops the check without a request.
    auto accepted = GameFolder(target).accepted_serial();
    if (!accepted) return fail(accepted.error());

    // Whole seconds since the system clock's epoch, so a wrong local clock can change the outcome
    // of the check.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    auto stamp = verify_signed_document(
        client, update_server::url(endpoints.base_url, update_server::kManifestSignaturePath),
        manifest,
        {.public_keys = endpoints.release_keys, .accepted_serial = accepted.value(), .now = now});
    if (stamp) return std::move(stamp).value();
    const SignatureFailure& failure = stamp.error();
    // The first two kinds get their prefix here, while a refusal leaves the switch and returns its
    // text unchanged.
    switch (failure.kind) {
        case SignatureFailure::Kind::not_fetched:
            return fail("assinatura GET: " + failure.text);
        case SignatureFailure::Kind::not_served:
            return fail("versão recusada: manifest sem assinatura (HTTP " + failure.text + ")");
        case SignatureFailure::Kind::refused:
            break;
    }
    return fail(failure.text);
}

}  // namespace

std::string manifest_url(const Endpoints& endpoints) {
    return update_server::url(endpoints.base_url, update_server::kManifestPath);
}

Result<FetchedManifest> fetch_client_manifest(const Endpoints& endpoints,
                                              const std::filesystem::path& target) {
    auto client = net::build_query_client(net::client_config(endpoints));
    if (!client) return fail("manifest GET: " + client.error());

    auto response = client->get(manifest_url(endpoints));
    if (!response) return fail("manifest GET: " + response.error().display_text());
    if (response->status() >= 400 && response->status() <= 599) {
        return fail("manifest HTTP: " + response->status_error().display_text());
    }
    // The body is still unread at this point, and the client stays alive through the call because
    // the signature request needs it.
    return read_manifest(client.value(), response.value(), endpoints, target);
}

Result<FetchedManifest> read_manifest(net::HttpClient& client, net::Response& response,
                                      const Endpoints& endpoints,
                                      const std::filesystem::path& target) {
    // The memory share sits in the result from the start, so that reading and parsing count
    // against the same share and it leaves with the document.
    FetchedManifest fetched{
        .document = {}, .release = {}, .memory = MemoryShare(endpoints.json_memory)};
    auto body = response.read_text(net::kMaxJsonBody, &fetched.memory);
    if (!body) return fail("manifest json: " + body.error().display_text());

    // Checked before it is parsed: only the operator's bytes reach the JSON reader.
    if (!endpoints.release_keys.empty()) {
        // Takes the text exactly as received. Parsing and writing it out again could change
        // spacing or member order, and the signature would no longer match. With no keys this step
        // is skipped and release stays empty.
        auto release = verify_release(client, endpoints, body.value(), target);
        if (!release) return fail(release.error());
        fetched.release = std::move(release).value();
    }
    auto document = net::parse_json_body(body.value(), &fetched.memory);
    if (!document) return fail("manifest json: " + document.error().display_text());
    fetched.document = std::move(document).value();
    // The text goes when this returns; the document stays with the caller.
    fetched.memory.give_back(body->size());
    return fetched;
}

}  // namespace velmor::update
