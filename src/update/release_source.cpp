/*
 * Fetches the manifest, checks its signature when release keys are configured, and only then
 * parses it, returning the document with its stamp and its share of the JSON memory. Addresses,
 * block indices and frames are read from a manifest afterwards, by separate calls. A fault in
 * those optional parts is logged and the run falls back, whereas a fault in fetching, verifying or
 * parsing fails the whole fetch.
 */
#include "update/release_source.h"

#include <chrono>

#include "base/update_server.h"
#include "update/signed_document.h"

namespace velmor::update {

void ReleaseSource::log(const std::string& entry) const {
    // The log is optional; without one the entry is dropped, so callers need not test for it.
    if (m_services.log) m_services.log->write(entry);
}

ReleaseAddresses ReleaseSource::addresses_of(const nlohmann::json& manifest) const {
    auto kind = read_release_addresses(manifest);
    if (!kind) log(kind.error() + "; arquivos pelos seus caminhos");
    return ReleaseAddresses(m_server.base_url,
                            kind.ok() ? kind.value() : ReleaseAddresses::Kind::ByPath);
}

std::optional<AdvertisedIndices> ReleaseSource::indices_of(const nlohmann::json& manifest) const {
    auto advertised = read_advertised_indices(manifest);
    if (!advertised) {
        log("blocos: " + advertised.error() + "; arquivos inteiros");
        return std::nullopt;
    }
    return std::move(advertised).value();
}

CompressedForms ReleaseSource::forms_of(const std::string& path,
                                        const nlohmann::json& record) const {
    CompressedForms forms = read_compressed_forms(record);
    for (const std::string& why : forms.unusable)
        log("quadros " + path + ": " + why + "; ignorado");
    return forms;
}

Result<ReleaseStamp> ReleaseSource::verify(net::HttpClient& client,
                                           std::string_view manifest) const {
    // A failure to read the serial ends the check before the signature is requested, since going
    // on without it would lift the bar against older releases.
    auto accepted = m_folder.accepted_serial();
    if (!accepted) return fail(accepted.error());

    // Uses the wall clock because the stamp's expiry is a calendar time counted from 1970, which a
    // steady clock cannot be compared with.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    auto stamp = verify_signed_document(
        client, update_server::url(m_server.base_url, update_server::kManifestSignaturePath),
        manifest,
        {.public_keys = m_server.release_keys, .accepted_serial = accepted.value(), .now = now});
    if (stamp) return std::move(stamp).value();
    const SignatureFailure& failure = stamp.error();
    // The first two kinds get wording that tells a failed GET from an HTTP answer that brought no
    // signature. A refusal leaves the switch and its text is passed on unchanged.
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

Result<FetchedManifest> ReleaseSource::fetch(Statuses statuses) const {
    // One client serves both requests: verify reuses it for the signature's GET.
    auto client = net::build_query_client(net::client_config(m_server, m_services));
    if (!client) return fail("manifest GET: " + client.error());

    auto response =
        client->get(update_server::url(m_server.base_url, update_server::kManifestPath));
    if (!response) return fail("manifest GET: " + response.error().display_text());
    const int status = response->status();
    // A 304 is refused under SuccessOnly but read as the manifest under AllButErrors; a 404 is
    // refused under both.
    const bool refused = statuses == Statuses::SuccessOnly ? status < 200 || status > 299
                                                           : status >= 400 && status <= 599;
    if (refused) return fail("manifest HTTP: " + response->status_error().display_text());

    // The share exists before the body is read because the body text and the parsed document are
    // both charged to it.
    FetchedManifest fetched{
        .document = {}, .release = {}, .memory = MemoryShare(m_services.json_memory)};
    auto body = response->read_text(net::kMaxJsonBody, &fetched.memory);
    if (!body) return fail("manifest json: " + body.error().display_text());

    // Checked before it is parsed: only the operator's bytes reach the JSON reader.
    if (!m_server.release_keys.empty()) {
        // The signature covers exact bytes, so the body goes in as received, not re-serialized.
        // Without release keys this step is skipped and release stays empty, which is how a caller
        // can tell that no signature was checked.
        auto release = verify(client.value(), body.value());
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
