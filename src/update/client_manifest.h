#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/endpoints.h"
#include "base/result.h"
#include "net/http_client.h"
#include "update/release_stamp.h"

namespace velmor::update {

// <base>/client/manifest.json
[[nodiscard]] std::string manifest_url(const Endpoints& endpoints);

// A manifest as a run may use it: the parsed document and, when the build carries release keys,
// the stamp of the signature it passed.
struct FetchedManifest {
    nlohmann::json document;
    std::optional<ReleaseStamp> release;
};

// One GET of the manifest through a fresh query client. Fails with "manifest GET: ",
// "manifest HTTP: " (status 400 to 599) or "manifest json: " and the client's text; any other
// status is read like a success. With release keys, the signature beside it is fetched through
// the same client and checked before the body is parsed (see verify_release).
[[nodiscard]] Result<FetchedManifest> fetch_client_manifest(const Endpoints& endpoints,
                                                            const std::filesystem::path& target);

// Fetches the manifest's signature with `client` (statuses 200 to 299 only) and checks the
// manifest's exact bytes against the build's keys, the clock and the serial `target` accepted.
// Fails with "assinatura GET: " and the client's text, or a text that starts with
// "versão recusada: ".
[[nodiscard]] Result<ReleaseStamp> verify_release(net::HttpClient& client,
                                                  const Endpoints& endpoints,
                                                  std::string_view manifest,
                                                  const std::filesystem::path& target);

}  // namespace velmor::update
