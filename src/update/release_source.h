#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "base/endpoints.h"
#include "base/memory_budget.h"
#include "base/result.h"
#include "net/http_client.h"
#include "update/game_folder.h"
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

    ReleaseSource(const Endpoints& endpoints, const GameFolder& folder)
        : m_endpoints(endpoints), m_folder(folder) {}

    // Fails with "manifest GET: ", "manifest HTTP: " or "manifest json: " and the client's text,
    // "assinatura GET: " and the client's text, or a text that starts with "versão recusada: ".
    // The signature's GET takes statuses 200 to 299 only.
    [[nodiscard]] Result<FetchedManifest> fetch(Statuses statuses = Statuses::AllButErrors) const;

private:
    [[nodiscard]] Result<ReleaseStamp> verify(net::HttpClient& client,
                                              std::string_view manifest) const;

    const Endpoints& m_endpoints;
    const GameFolder& m_folder;
};

}  // namespace velmor::update
