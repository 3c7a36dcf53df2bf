#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/endpoints.h"
#include "base/memory_budget.h"
#include "base/result.h"
#include "net/http_client.h"
#include "update/release/release_stamp.h"

namespace velmor::update {

// <base>/client/manifest.json
[[nodiscard]] std::string manifest_url(const Endpoints& endpoints);

// A manifest as a run may use it: the parsed document and, when the build carries release keys,
// the stamp of the signature it passed.
struct FetchedManifest {
    nlohmann::json document;
    std::optional<ReleaseStamp> release;
    // What the document takes of the process's JSON memory, until it goes.
    MemoryShare memory{};
};

// One GET of the manifest through a fresh query client. Fails with "manifest GET: ",
// "manifest HTTP: " (status 400 to 599) or "manifest json: " and the client's text; any other
// status is read like a success; the body is read by read_manifest.
[[nodiscard]] Result<FetchedManifest> fetch_client_manifest(const Endpoints& endpoints,
                                                            const std::filesystem::path& target);

// The body of `response` (the manifest, fetched with `client`) as a run may use it: read whole
// up to the JSON limit and parsed. With release keys, the signature beside it is first fetched
// with `client` (statuses 200 to 299 only) and the exact bytes checked against the keys, the
// clock and the serial `target` accepted. Fails with "manifest json: " or "assinatura GET: " and
// the client's text, or with a text that starts with "versão recusada: ".
[[nodiscard]] Result<FetchedManifest> read_manifest(net::HttpClient& client,
                                                    net::Response& response,
                                                    const Endpoints& endpoints,
                                                    const std::filesystem::path& target);

}  // namespace velmor::update
