/*
 * Fetches the launcher record, downloads the file it points to and compares the two hashes. The
 * steps share one outcome object and fill it as they go, so a failure still leaves the values
 * gathered before it. The failure text travels separately in the Result, and the report is built
 * from both, whichever way the run ends.
 */
#include "selftest/download_test.h"

#include <cstdint>

#include "base/durable_file.h"
#include "base/json_members.h"
#include "base/result.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/update_server.h"
#include "base/utf8_path.h"
#include "base/whatwg_url.h"
#include "net/http_client.h"
#include "net/launcher_info.h"
#include "net/reason_phrases.h"
#include "net/stream_body.h"

namespace velmor::selftest {

namespace {

constexpr mode_t kStagingMode = 0644;

// Starts out as a failed run with no bytes and empty texts, so a step that is not reached leaves
// its default in the report.
struct DownloadOutcome {
    std::uint64_t bytes = 0;
    std::string expected_hash;
    std::string file;
    std::string got_hash;
    bool hash_match = false;
};

// A null error becomes JSON null instead of a missing key. The ok value repeats hash_match,
// because the match is the last step and can only be true when the earlier ones passed.
nlohmann::json to_report_object(const DownloadOutcome& outcome, const std::string* error) {
    return {{"bytes", outcome.bytes},
            {"error", error != nullptr ? nlohmann::json(*error) : nlohmann::json(nullptr)},
            {"expected_hash", outcome.expected_hash},
            {"file", outcome.file},
            {"got_hash", outcome.got_hash},
            {"hash_match", outcome.hash_match},
            {"ok", outcome.hash_match}};
}

// Runs the steps in order; the first failure ends the test with what was set before it.
Result<void> download_and_compare(const ServerAddresses& server, const ProcessServices& services,
                                  const std::filesystem::path& temp_folder,
                                  DownloadOutcome& outcome) {
    auto info = net::fetch_launcher_info(server, services);
    if (!info) return fail(info.error());
    // The fetch can succeed as a call and still carry a record that is not ok, so both are
    // checked.
    if (!info->ok) return fail("launcher.json falhou: " + info->error.value_or(""));

    auto query = net::build_query_client(net::client_config(server, services));
    if (!query) return fail(query.error());
    auto record_response =
        query->get(update_server::files_url(server.base_url, update_server::kLauncherRecord));
    if (!record_response) return fail(record_response.error().display_text());
    auto record = record_response->read_json();
    if (!record) return fail("json: " + record.error().display_text());

    const std::string url = string_member(record.value(), "url").value_or("");
    // Lower-cased so that the record's letter case plays no part in the exact text comparison at
    // the end. A missing hash becomes empty and does not stop the download.
    outcome.expected_hash = to_lower_unicode(string_member(record.value(), "hash").value_or(""));
    if (url.empty()) return fail("url vazia");

    const std::filesystem::path staging = temp_folder / kStagingFile;
    // Set before the request, so the report names the staging path even when the download fails.
    outcome.file = utf8_of(staging);

    auto downloads = net::build_download_client(net::client_config(server, services));
    if (!downloads) return fail(downloads.error());
    // The record's address reaches libcurl as a URL parser reads it (a space becomes %20).
    auto response = downloads->get(normalised_url(url));
    if (!response) return fail("GET: " + response.error().display_text());
    const int status = response->status();
    // A status such as 404 ends the test here, before this run creates the staging file.
    if (status < 200 || status > 299) {
        return fail("HTTP " + std::to_string(status) + " " + net::reason_phrase_or_unknown(status));
    }

    // Kept for inspection, whatever the outcome: it is its own destination.
    auto file = DurableFile::create_named(staging, staging, kStagingMode);
    if (!file) return fail("criar staging: " + file.error());
    auto body = net::stream_body(response.value(), file.value(), nullptr);
    if (!body) {
        // The prefix tells a failure while receiving from one while writing to disk.
        const net::StreamFailure& failure = body.error();
        return fail((failure.step == net::StreamFailure::Step::Receive ? "stream: " : "write: ") +
                    failure.text);
    }
    // Reached only when the whole body has been stored, so a stream that breaks halfway is
    // reported with 0 bytes and no hash.
    outcome.bytes = body->length;
    outcome.got_hash = to_hex(body->digest);
    // A failure to flush the staging file does not change the result.
    (void)file->sync();

    // An empty expected hash is never a match: the test then ends as a mismatch, with the computed
    // hash still in the report.
    outcome.hash_match =
        !outcome.expected_hash.empty() && outcome.expected_hash == outcome.got_hash;
    if (!outcome.hash_match) return fail("hash NAO confere");
    return success();
}

}  // namespace

nlohmann::json run_download_test(const ServerAddresses& server, const ProcessServices& services,
                                 const std::filesystem::path& temp_folder) {
    DownloadOutcome outcome;
    const Result<void> result = download_and_compare(server, services, temp_folder, outcome);
    // The pointer refers to the error inside result, which lives until the report has copied its
    // text.
    return to_report_object(outcome, result ? nullptr : &result.error());
}

}  // namespace velmor::selftest
