#include "update/update_client_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/durable_file.h"
#include "base/sha256.h"
#include "net/http_client.h"
#include "net/reason_phrases.h"
#include "net/stream_body.h"
#include "update/client_file_url.h"
#include "update/client_manifest.h"
#include "update/file_modes.h"
#include "update/manifest_rules.h"
#include "update/parallel_examination.h"
#include "update/release_signature.h"
#include "update/temporary_path.h"
#include "update/update_plan.h"
#include "update/verify_local_file.h"

namespace velmor::update {

namespace {

std::string status_text(int status) {
    return std::to_string(status) + " " + net::reason_phrase_or_unknown(status);
}

// The mode bits of the regular file standing at the destination, if one does.
std::optional<mode_t> existing_mode(const std::filesystem::path& destination) {
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
        return std::nullopt;
    }
    return existing.st_mode & 07777;
}

Result<void> fetch_file(net::HttpClient& client, const Endpoints& endpoints,
                        const std::filesystem::path& target, const PendingDownload& file,
                        const OccupiedPaths& occupied, FolderSyncs& folder_syncs) {
    const std::string& path = file.path;
    const std::string url = client_file_url(endpoints.base_url, path);
    const std::filesystem::path destination = target / path;

    std::error_code folder_error;
    const bool created =
        std::filesystem::create_directories(destination.parent_path(), folder_error);
    if (folder_error) return fail("pasta " + path + ": " + folder_error.message());
    // A new folder's entry lives in the folder above it: flush those too, or a crash could lose
    // the folder with the file committed inside it.
    if (created) {
        auto folder = destination.parent_path();
        for (auto depth = std::count(path.begin(), path.end(), '/'); depth > 0; --depth) {
            folder = folder.parent_path();
            folder_syncs.add(folder);
        }
    }

    const std::filesystem::path temporary = target / temporary_path(path, occupied);

    auto response = client.get(url);
    if (!response) return fail("GET " + path + ": " + response.error().display_text());
    const int status = response->status();
    if (status < 200 || status > 299) return fail(path + " HTTP " + status_text(status));

    // Private while it is written; its real mode once its content is known.
    auto output = DurableFile::create_named(temporary, destination, 0600);
    if (!output) return fail("criar " + path + ": " + output.error());

    // Written and hashed in one pass; the manifest's size is judged by the checks below. One byte
    // past it is enough to fail them, so a longer body never reaches the disk whole.
    auto body = net::stream_body(response.value(), output.value(), nullptr, file.size + 1);
    if (!body) {
        const net::StreamFailure& failure = body.error();
        const char* prefix =
            failure.step == net::StreamFailure::Step::Receive ? "stream " : "write ";
        return fail(prefix + path + ": " + failure.text);
    }
    const mode_t mode = update_mode(path, existing_mode(destination), body->head);
    if (auto moded = output->set_mode(mode); !moded)
        return fail("sync " + path + ": " + moded.error());
    if (auto synced = output->sync(); !synced) return fail("sync " + path + ": " + synced.error());

    if (to_hex(body->digest) != file.hash) {
        output->abandon();
        return fail("integridade falhou em " + path +
                    " — instalação anterior preservada, tente de novo");
    }
    // Read back what reached the disk, not what went through memory.
    auto check = verify_local_file(temporary, file.size, file.hash);
    if (!check)
        return fail("atualizar " + path + ": " + check.error() + "; arquivo anterior preservado");
    if (!check.value()) {
        return fail("atualizar " + path +
                    ": download nao confere com o manifest; arquivo anterior preservado");
    }

    // Rename only after both checks: the old file survives every failure before this point.
    if (auto committed = output->commit(folder_syncs); !committed) {
        return fail("atualizar " + path + ": " + committed.error() +
                    "; arquivo anterior preservado");
    }
    return success();
}

}  // namespace

Result<std::string> update_client_files(Progress& progress, const Endpoints& endpoints,
                                        const std::filesystem::path& target) {
    progress.stage("verificando arquivos…");

    auto manifest = fetch_client_manifest(endpoints, target);
    if (!manifest) return fail(manifest.error());
    // Raised only once the folder holds the release: a run cut short may be tried again.
    auto accept_release = [&](std::string version) -> Result<std::string> {
        if (manifest->release) {
            if (auto recorded = record_accepted_serial(target, manifest->release->serial);
                !recorded) {
                return fail("gravar série aceita: " + recorded.error());
            }
        }
        return version;
    };

    // Nothing is written before every listed file has been examined. The files are hashed on
    // every core, the results taken in the manifest's order; the run holds its task meanwhile.
    auto listed = read_listed_files(manifest->document);
    if (!listed) return fail(listed.error());
    auto plan = [&] {
        ParallelExamination examination(target, listed->files,
                                        ParallelExamination::default_threads());
        return plan_update(listed.value(),
                           [&](const ManifestFile& file) { return examination.check(file); });
    }();
    if (!plan) return fail(plan.error());

    const auto& pending = plan->pending;
    if (pending.empty()) {
        progress.stage("já atualizado.");
        return accept_release(std::move(plan->version));
    }

    // One client for the whole run, so its connections are reused between files.
    auto client = net::build_download_client(net::client_config(endpoints));
    if (!client) return fail(client.error());

    // Each folder's renames are flushed once, after the last file or the failure: a crash before
    // that may undo some of this run's renames, never leave part of a file.
    FolderSyncs folder_syncs;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        progress.file_started(i, pending.size());
        if (auto fetched = fetch_file(client.value(), endpoints, target, pending[i], plan->occupied,
                                      folder_syncs);
            !fetched) {
            folder_syncs.flush();
            return fail(fetched.error());
        }
    }
    folder_syncs.flush();
    progress.files_done(pending.size());
    return accept_release(std::move(plan->version));
}

}  // namespace velmor::update
