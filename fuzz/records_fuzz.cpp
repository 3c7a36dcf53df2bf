// The launcher record and the players-online answer as a server could send them: the input is the
// response's server header, a line break, then the body. Their records, and to_json of records
// holding any bytes at all.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/json_members.h"
#include "net/launcher_info.h"
#include "net/server_status.h"
#include "support.h"

namespace {

using nlohmann::ordered_json;
using velmor::fuzz::check;
using velmor::fuzz::code_points;
using velmor::net::LauncherInfo;
using velmor::net::ServerStatus;

constexpr std::size_t kHashCharacters = 12;

ordered_json error_value(const std::optional<std::string>& error) {
    return error ? ordered_json(*error) : ordered_json(nullptr);
}

// The page reads the text back as JSON: same members, same order, same values.
void check_round_trip(const LauncherInfo& info) {
    const ordered_json expected = {{"ok", info.ok},         {"version", info.version},
                                   {"size", info.size},     {"hash", info.hash},
                                   {"server", info.server}, {"error", error_value(info.error)}};
    const auto parsed = ordered_json::parse(to_json(info), nullptr, false);
    check(parsed == expected, "launcher info JSON reads back as the record, in record order");
}

void check_round_trip(const ServerStatus& status) {
    const ordered_json expected = {{"ok", status.ok},
                                   {"players_online", status.players_online},
                                   {"error", error_value(status.error)}};
    const auto parsed = ordered_json::parse(to_json(status), nullptr, false);
    check(parsed == expected, "server status JSON reads back as the record, in record order");
}

void check_launcher_info(const nlohmann::json& body, const std::string& server) {
    const LauncherInfo info = velmor::net::read_launcher_info(body, server);
    check(info.ok && !info.error, "a parsed body is a successful record");
    check(info.server == server, "the server header as given");
    check(info.version == velmor::string_member(body, "version").value_or("?"),
          "version: the string member or ?");
    check(info.size == velmor::unsigned_member(body, "size").value_or(0),
          "size: the unsigned member or 0");
    const std::string sent_hash = velmor::string_member(body, "hash").value_or("");
    check(velmor::is_valid_utf8(info.hash), "the shortened hash is still UTF-8");
    check(sent_hash.starts_with(info.hash), "the hash is a prefix of the sent one");
    check(code_points(info.hash) == std::min(code_points(sent_hash), kHashCharacters),
          "the hash keeps its first 12 characters");
    check_round_trip(info);
}

void check_server_status(const nlohmann::json& body) {
    const ServerStatus status = velmor::net::read_server_status(body);
    check(status.ok && !status.error, "a parsed body is a successful record");
    check(status.players_online == velmor::unsigned_member(body, "playersonline").value_or(0),
          "players online: the unsigned member or 0");
    check_round_trip(status);
}

// Records whose texts are any bytes: valid JSON when every text is UTF-8, else the encoder's
// type error, which the command's dispatcher turns into a failure reply.
template <class Record>
void check_any_bytes(const Record& record, bool all_utf8) {
    try {
        check_round_trip(record);
        check(all_utf8, "a text that is not UTF-8 never reaches the page as JSON");
    } catch (const nlohmann::json::type_error&) {
        check(!all_utf8, "UTF-8 records always encode");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view header = input.substr(0, line_end);
    const std::string_view body_text =
        line_end == std::string_view::npos ? std::string_view{} : input.substr(line_end + 1);

    const std::string raw_header(header);
    const std::string raw_body(body_text);
    const bool utf8 = velmor::is_valid_utf8(raw_header) && velmor::is_valid_utf8(raw_body);
    check_any_bytes(LauncherInfo{size % 2 == 0, raw_header, size, raw_body, raw_header, raw_body},
                    utf8);
    check_any_bytes(ServerStatus{size % 2 == 0, size, raw_body}, velmor::is_valid_utf8(raw_body));

    // The HTTP client hands over only visible ASCII header values, and only bodies that parse
    // (a byte-order mark refused).
    if (body_text.starts_with("\xEF\xBB\xBF")) return 0;
    const auto body = nlohmann::json::parse(body_text, nullptr, false);
    if (body.is_discarded()) return 0;
    check_launcher_info(body, velmor::is_visible_ascii(raw_header) ? raw_header : "?");
    check_server_status(body);
    return 0;
}
