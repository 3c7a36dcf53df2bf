#include "net/launcher_info.h"

#include "base/json_members.h"
#include "base/text.h"
#include "base/update_server.h"
#include "net/http_client.h"

namespace velmor::net {

namespace {

constexpr std::size_t kHashCharacters = 12;

}  // namespace

std::string to_json(const LauncherInfo& info) {
    nlohmann::ordered_json record;
    record["ok"] = info.ok;
    record["version"] = info.version;
    record["size"] = info.size;
    record["hash"] = info.hash;
    record["server"] = info.server;
    record["error"] = info.error ? nlohmann::ordered_json(*info.error) : nullptr;
    return record.dump();
}

LauncherInfo read_launcher_info(const nlohmann::json& body, std::string server) {
    LauncherInfo info;
    // Even a body such as [] gives ok, with version "?" and size 0.
    info.ok = true;
    info.version = string_member(body, "version").value_or("?");
    info.size = unsigned_member(body, "size").value_or(0);
    info.hash = utf8_prefix(string_member(body, "hash").value_or(""), kHashCharacters);
    info.server = std::move(server);
    return info;
}

Result<LauncherInfo> fetch_launcher_info(const ServerAddresses& server,
                                         const ProcessServices& services) {
    auto client = build_query_client(client_config(server, services));
    if (!client) return fail(client.error());

    LauncherInfo info;
    auto response =
        client->get(update_server::files_url(server.base_url, update_server::kLauncherRecord));
    if (!response) {
        const ClientError& error = response.error();
        info.error = (is_tls_failure(error) ? "CERT/TLS: " : "") + error.display_text();
        return info;
    }

    info.server = response->header_text("server").value_or("?");
    auto body = response->read_json();
    if (!body) {
        info.error = "json: " + body.error().display_text();
        return info;
    }

    return read_launcher_info(body.value(), std::move(info.server));
}

}  // namespace velmor::net
