#include "net/launcher_info.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "net/http_client.h"
#include "net/json_members.h"
#include "net/update_server.h"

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

Result<LauncherInfo> fetch_launcher_info(const Endpoints& endpoints) {
    auto client = build_query_client({.ca_file = endpoints.ca_file});
    if (!client) return fail(client.error());

    LauncherInfo info;
    auto response =
        client->get(update_server::files_url(endpoints.base_url, update_server::kLauncherRecord));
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

    const nlohmann::json& record = body.value();
    info.ok = true;
    info.version = string_member(record, "version").value_or("?");
    info.size = unsigned_member(record, "size").value_or(0);
    info.hash = utf8_prefix(string_member(record, "hash").value_or(""), kHashCharacters);
    return info;
}

}  // namespace velmor::net
