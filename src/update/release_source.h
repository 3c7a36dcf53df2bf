#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "base/memory_budget.h"
#include "base/process_services.h"
#include "base/result.h"
#include "base/server_addresses.h"
#include "net/http_client.h"
#include "update/blocks/advertised_indices.h"
#include "update/game_folder.h"
#include "update/release/compressed_forms.h"
#include "update/release/object_addresses.h"
#include "update/release/release_stamp.h"

namespace velmor::update {

// A manifest as a run may use it: the parsed document and, when the build carries release keys,
// the stamp of the signature it passed.
struct FetchedManifest {
    nlohmann::json document;
    std::optional<ReleaseStamp> release;
    // What the document takes of the process's JSON memory, until it goes.
    MemoryShare memory{};
};

// Where the update, the bootstrap and the installation status get the release from: the
// manifest at the update server and, when the build carries release keys, the signature beside
// it, checked against the keys, the clock and the serial the game folder accepted. Each fetch is
// one GET of the manifest (and one of its signature) through a fresh query client: nothing is
// kept between fetches, so every step reads the release as it is published now.
class ReleaseSource {
public:
    // Which answers to the manifest's GET are read as the manifest.
    enum class Statuses {
        // Every status outside 400 to 599 ("manifest HTTP: " and the client's text otherwise):
        // the rule of the update and the bootstrap.
        AllButErrors,
        // 200 to 299 only: the installation status, which offers no version otherwise.
        SuccessOnly,
    };

    ReleaseSource(const ServerAddresses& server, const ProcessServices& services,
                  const GameFolder& folder)
        : m_server(server), m_services(services), m_folder(folder) {}

    // Fails with "manifest GET: ", "manifest HTTP: " or "manifest json: " and the client's text,
    // "assinatura GET: " and the client's text, or a text that starts with "versão recusada: ".
    // The signature's GET takes statuses 200 to 299 only.
    [[nodiscard]] Result<FetchedManifest> fetch(Statuses statuses = Statuses::AllButErrors) const;

    // Where `manifest` says its release is fetched from, at the update server. A member this
    // launcher does not read sends the run to the files' own paths, which are always published
    // too, and says so in the log.
    [[nodiscard]] ReleaseAddresses addresses_of(const nlohmann::json& manifest) const;
    // The block indices `manifest` advertises, when it advertises any. A faulty advertisement
    // costs the run only its block-level updates, and says so in the log.
    [[nodiscard]] std::optional<AdvertisedIndices> indices_of(const nlohmann::json& manifest) const;
    // The frames a file's record offers beside the file; what breaks their rules is left out and
    // said in the log.
    [[nodiscard]] CompressedForms forms_of(const std::string& path,
                                           const nlohmann::json& record) const;

private:
    void log(const std::string& entry) const;
    [[nodiscard]] Result<ReleaseStamp> verify(net::HttpClient& client,
                                              std::string_view manifest) const;

    const ServerAddresses& m_server;
    const ProcessServices& m_services;
    const GameFolder& m_folder;
};

}  // namespace velmor::update
