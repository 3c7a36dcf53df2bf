#include "update/release_stamp.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "net/json_members.h"

namespace velmor::update {

namespace {

constexpr std::string_view kStampType = "velmor-release";
constexpr const char* kUtcFormat = "%Y-%m-%dT%H:%M:%SZ";

}  // namespace

std::string utc_text(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "";
    if (::gmtime_r(&time, &parts) == nullptr) return "?";
    std::strftime(text, sizeof text, kUtcFormat, &parts);
    return text;
}

Result<std::int64_t> read_utc_text(std::string_view text) {
    // Read with the same format it is written in, then written back: a date that does not exist
    // (February 30th) or any other form comes back different.
    std::tm parts{};
    const std::string copy(text);
    const char* end = ::strptime(copy.c_str(), kUtcFormat, &parts);
    if (end == nullptr || *end != '\0') return fail("data inválida");
    const std::int64_t seconds = ::timegm(&parts);
    if (utc_text(seconds) != text) return fail("data inválida");
    return seconds;
}

std::string trusted_comment_text(const ReleaseStamp& stamp) {
    nlohmann::ordered_json comment;
    comment["type"] = kStampType;
    comment["version"] = stamp.version;
    comment["serial"] = stamp.serial;
    comment["expires"] = utc_text(stamp.expires);
    // Control characters come out escaped, so the comment stays one line whatever the version.
    return comment.dump();
}

Result<ReleaseStamp> read_trusted_comment(std::string_view text) {
    const auto comment = nlohmann::json::parse(text, nullptr, false);
    if (comment.is_discarded() || net::string_member(comment, "type") != kStampType) {
        return fail("não é de uma versão publicada");
    }
    auto version = net::string_member(comment, "version");
    auto serial = net::unsigned_member(comment, "serial");
    auto expires_text = net::string_member(comment, "expires");
    if (!version || !serial || !expires_text) return fail("sem versão, série ou validade");
    auto expires = read_utc_text(*expires_text);
    if (!expires) return fail("validade " + expires.error());
    return ReleaseStamp{
        .version = std::move(*version), .serial = *serial, .expires = expires.value()};
}

}  // namespace velmor::update
