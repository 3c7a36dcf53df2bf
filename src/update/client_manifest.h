#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/endpoints.h"
#include "base/result.h"

namespace velmor::update {

// <base>/client/manifest.json
[[nodiscard]] std::string manifest_url(const Endpoints& endpoints);

// One GET of the manifest through a fresh query client. Fails with "manifest GET: ",
// "manifest HTTP: " (status 400 to 599) or "manifest json: " and the client's text; any other
// status is read like a success.
[[nodiscard]] Result<nlohmann::json> fetch_client_manifest(const Endpoints& endpoints);

}  // namespace velmor::update
