#include "net/server_status.h"

#include "base/json_members.h"
#include "base/update_server.h"
#include "net/http_client.h"

namespace velmor::net {

std::string to_json(const ServerStatus& status) {
    nlohmann::ordered_json record;
    record["ok"] = status.ok;
    record["players_online"] = status.players_online;
    record["error"] = status.error ? nlohmann::ordered_json(*status.error) : nullptr;
    return record.dump();
}

ServerStatus read_server_status(const nlohmann::json& body) {
    ServerStatus status;
    status.ok = true;
    status.players_online = unsigned_member(body, "playersonline").value_or(0);
    return status;
}

Result<ServerStatus> check_status(const ServerAddresses& server, const ProcessServices& services) {
    auto client = build_query_client(client_config(server, services));
    if (!client) return fail(client.error());

    ServerStatus status;
    const nlohmann::json query = {{"type", "cacheinfo"}};
    auto response = client->post_json(
        update_server::url(server.base_url, update_server::kPlayersOnlinePath), query);
    if (!response) {
        status.error = response.error().display_text();
        return status;
    }
    auto body = response->read_json();
    if (!body) {
        status.error = "json: " + body.error().display_text();
        return status;
    }
    return read_server_status(body.value());
}

}  // namespace velmor::net
