/*
 * Fetches the launcher record and its signature, and turns one platform's entry into a build that
 * can be staged. A failure at any step ends the fetch with a text that goes back to the caller, so
 * no build comes from a record that did not pass verification. A record that announces nothing for
 * the platform is still a success: the result then has no build but carries the serial, which
 * stage_newer_build records either way.
 */
#include "selfupdate/published_build.h"

#include "base/json_members.h"
#include "base/text.h"
#include "base/update_server.h"
#include "net/http_client.h"
#include "net/reason_phrases.h"
#include "update/release/manifest_rules.h"
#include "update/signed_document.h"

namespace velmor::selfupdate {

namespace {

// The record is a few hundred bytes.
constexpr std::size_t kMostRecordBytes = 64 << 10;

// The body of a GET of a file in the files folder, as text, only from a 2xx answer.
Result<std::string> fetch_text(net::HttpClient& client, const ServerAddresses& server,
                               std::string_view name, std::size_t limit) {
    const std::string what(name);
    auto response = client.get(update_server::files_url(server.base_url, name));
    if (!response) return fail(what + " GET: " + response.error().display_text());
    const int status = response->status();
    // Checked before the body is read, so that the page of an error answer is never taken for the
    // document.
    if (status < 200 || status > 299) {
        return fail(what + " HTTP " + std::to_string(status) + " " +
                    net::reason_phrase_or_unknown(status));
    }
    auto body = response->read_text(limit);
    if (!body) return fail(what + " GET: " + body.error().display_text());
    return std::move(body).value();
}

// The texts name the signature file, as fetch_text names the record.
std::string refusal_text(const update::SignatureFailure& failure) {
    const std::string what(update_server::kLauncherRecordSignature);
    switch (failure.kind) {
        case update::SignatureFailure::Kind::not_fetched:
            return "launcher.json: versão recusada: " + what + " GET: " + failure.text;
        case update::SignatureFailure::Kind::not_served:
            return "launcher.json: versão recusada: " + what + " HTTP " + failure.text;
        case update::SignatureFailure::Kind::refused:
            // Leaves the switch for the return below, where the failure's text stands without the
            // signature file's name.
            break;
    }
    return "launcher.json: " + failure.text;
}

// The entry's "patches" member alone through the client files' reader: a "zstd" there is no
// way of fetching a build, and is not read.
update::CompressedForms patches_of(const nlohmann::json& entry, const std::string& where) {
    // No patches is an ordinary case: the empty result makes staging fetch the whole build.
    const nlohmann::json* patches = find_member(entry, update::kPatchesMember);
    if (patches == nullptr) return {};
    // The reader gets a new object with a copy of this one member, so it cannot see the entry's
    // other members and the record stays as it was.
    nlohmann::json only = nlohmann::json::object();
    only[update::kPatchesMember] = *patches;
    update::CompressedForms frames = update::read_compressed_forms(only);
    // The reasons end up in the log one by one, where only this prefix tells which entry they
    // belong to.
    for (std::string& why : frames.unusable)
        why = where + ": " + why;
    return frames;
}

}  // namespace

Result<std::optional<PublishedBuild>> read_published_build(const nlohmann::json& record,
                                                           std::string_view platform) {
    const nlohmann::json* builds = find_member(record, "builds");
    // A missing "builds" and a missing platform both give an empty optional inside a success. Once
    // an entry is found, a fault in its version, size or hash is a failure instead.
    if (builds == nullptr) return std::optional<PublishedBuild>();
    const std::string key(platform);
    const nlohmann::json* entry = find_member(*builds, key.c_str());
    if (entry == nullptr) return std::optional<PublishedBuild>();

    const std::string where = "launcher.json: builds." + key;
    const auto version_text = string_member(*entry, "version");
    // A missing version and one that does not parse end in the same failure.
    const auto version = version_text ? LauncherVersion::read(*version_text) : std::nullopt;
    if (!version) return fail(where + ": version ilegível");
    const auto size = unsigned_member(*entry, "size");
    // The limit itself is accepted: 1073741824 bytes pass, one more is refused. Staging later
    // hands this size to the receiver and requires the received length to equal it.
    if (!size || *size > kMostBuildBytes) return fail(where + ": size ilegível");
    const auto sha256 = string_member(*entry, "sha256");
    if (!sha256 || !update::is_valid_hash_text(*sha256)) return fail(where + ": sha256 ilegível");
    // The hash is folded to lower case because commit_build compares it as text with the digest it
    // computes; upper-case digits left here would make a good download fail.
    return std::optional<PublishedBuild>(PublishedBuild{.version = *version,
                                                        .size = *size,
                                                        .sha256 = to_lower_ascii(*sha256),
                                                        .frames = patches_of(*entry, where)});
}

Result<TrustedRecord> fetch_published_build(const ServerAddresses& server,
                                            const ProcessServices& services,
                                            std::string_view platform, std::int64_t now,
                                            std::optional<std::uint64_t> accepted_serial) {
    auto client = net::build_query_client(net::client_config(server, services));
    if (!client) return fail(client.error());
    auto record =
        fetch_text(client.value(), server, update_server::kLauncherRecord, kMostRecordBytes);
    if (!record) return fail(record.error());
    // Verification takes the very string that is parsed below. Fetching the record again in
    // between, or changing the text, would leave the parsed content without a checked signature.
    auto stamp = update::verify_signed_document(
        client.value(),
        update_server::files_url(server.base_url, update_server::kLauncherRecordSignature),
        record.value(),
        {.public_keys = server.release_keys,
         .accepted_serial = accepted_serial,
         .now = now,
         .document = update_server::kLauncherRecord});
    if (!stamp) return fail(refusal_text(stamp.error()));
    auto document = net::parse_json_body(record.value());
    if (!document) return fail("launcher.json: " + document.error().display_text());
    // A malformed entry fails the whole call although the signature held, so the serial is not
    // returned and stage_newer_build stops before recording it.
    auto build = read_published_build(document.value(), platform);
    if (!build) return fail(build.error());
    return TrustedRecord{.build = std::move(build).value(), .serial = stamp->serial};
}

}  // namespace velmor::selfupdate
