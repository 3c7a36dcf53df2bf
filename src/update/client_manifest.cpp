/*
 * Gets the manifest with one GET through a client built for this call and parses the body as JSON;
 * each failure returns early, its prefix telling which step failed.
 */
#include "update/client_manifest.h"

#include "net/http_client.h"
#include "net/update_server.h"

namespace velmor::update {

std::string manifest_url(const Endpoints& endpoints) {
    return net::update_server::url(endpoints.base_url, net::update_server::kManifestPath);
}

Result<nlohmann::json> fetch_client_manifest(const Endpoints& endpoints) {
    auto client = net::build_query_client(net::client_config(endpoints));
    if (!client) return fail("manifest GET: " + client.error());

    auto response = client->get(manifest_url(endpoints));
    if (!response) return fail("manifest GET: " + response.error().display_text());
    // A 204 passes this test, so its empty body fails below as "manifest json: ", not as an HTTP
    // error.
    if (response->status() >= 400 && response->status() <= 599) {
        return fail("manifest HTTP: " + response->status_error().display_text());
    }
    auto manifest = response->read_json();
    if (!manifest) return fail("manifest json: " + manifest.error().display_text());
    return std::move(manifest).value();
}

}  // namespace velmor::update
