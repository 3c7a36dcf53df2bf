#include "update/update_client_files.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>

#include "base/durable_file.h"
#include "base/make_folders.h"
#include "base/sha256.h"
#include "base/utf8_path.h"
#include "net/http_client.h"
#include "net/reason_phrases.h"
#include "net/stream_body.h"
#include "update/blocks/advertised_indices.h"
#include "update/blocks/block_update.h"
#include "update/release/client_file_url.h"
#include "update/release/client_manifest.h"
#include "update/file_finisher.h"
#include "update/file_modes.h"
#include "update/release/manifest_rules.h"
#include "update/parallel_examination.h"
#include "update/release/release_signature.h"
#include "update/release/temporary_path.h"
#include "update/update_plan.h"
#include "update/verify_local_file.h"

namespace velmor::update {

namespace {

std::string status_text(int status) {
    return std::to_string(status) + " " + net::reason_phrase_or_unknown(status);
}

// A file whose body is on the disk under its temporary name, not yet checked.
struct ReceivedFile {
    DurableFile output;
    net::StreamedBody body;
};

void log_entry(const Endpoints& endpoints, const std::string& entry) {
    if (endpoints.log) endpoints.log->write(entry);
}

// The manifest's block indices, when it advertises any. A faulty advertisement costs the run only
// its block-level updates.
std::optional<AdvertisedIndices> advertised_indices(const nlohmann::json& manifest,
                                                    const Endpoints& endpoints) {
    auto advertised = read_advertised_indices(manifest);
    if (!advertised) {
        log_entry(endpoints, "blocos: " + advertised.error() + "; arquivos inteiros");
        return std::nullopt;
    }
    return std::move(advertised).value();
}

// What a file's block-level update can start from: an index the manifest advertises and an old
// copy standing at the file's place. Nothing otherwise.
std::optional<BlockSource> block_source(const std::optional<AdvertisedIndices>& advertised,
                                        const Endpoints& endpoints,
                                        const std::filesystem::path& target,
                                        const PendingDownload& file) {
    if (!advertised) return std::nullopt;
    const auto index = advertised->files.find(file.path);
    if (index == advertised->files.end()) return std::nullopt;
    const std::filesystem::path old_copy = target / path_from_utf8(file.path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(old_copy, error) ||
        std::filesystem::file_size(old_copy, error) == 0 || error) {
        return std::nullopt;
    }
    return BlockSource{endpoints.base_url, index->second, advertised->block_size, old_copy,
                       ParallelExamination::default_threads()};
}

// Fetches one file into its temporary file, asking `keep_going` between pieces of the body. A
// body stopped that way leaves nothing behind. With `blocks`, the file is first built from the
// blocks of its old copy and ranges of the new one; any trouble there and it is fetched whole.
Result<ReceivedFile> receive_file(net::HttpClient& client, const Endpoints& endpoints,
                                  const std::filesystem::path& target, const PendingDownload& file,
                                  const std::optional<BlockSource>& blocks,
                                  const std::filesystem::path& temporary, FolderSyncs& folder_syncs,
                                  const std::function<bool()>& keep_going) {
    const std::string& path = file.path;
    const std::string url = client_file_url(endpoints.base_url, path);
    const std::filesystem::path destination = target / path_from_utf8(path);

    const auto created = make_folders(destination.parent_path());
    if (!created) return fail("pasta " + path + ": " + created.error());
    // A new folder's entry lives in the folder above it: flush those too, or a crash could lose
    // the folder with the file committed inside it.
    if (created.value()) {
        auto folder = destination.parent_path();
        for (auto depth = std::count(path.begin(), path.end(), '/'); depth > 0; --depth) {
            folder = folder.parent_path();
            folder_syncs.add(folder);
        }
    }

    if (blocks) {
        auto built = build_from_blocks(client, *blocks, file, temporary, destination, keep_going);
        if (built) {
            log_entry(endpoints, "blocos " + path + ": " + std::to_string(built->fetched) +
                                     " bytes baixados, " + std::to_string(built->reused) +
                                     " reaproveitados da cópia anterior");
            const mode_t mode = update_mode(path, existing_mode(destination), built->body.head);
            if (auto moded = built->output.set_mode(mode); !moded)
                return fail("sync " + path + ": " + moded.error());
            return ReceivedFile{std::move(built->output), std::move(built->body)};
        }
        // The run is ending: the caller reports why, and nothing of this file is left.
        if (!keep_going()) return fail("stopped");
        log_entry(endpoints,
                  "blocos " + path + ": " + built.error() + "; baixando o arquivo inteiro");
    }

    auto response = client.get(url);
    if (!response) return fail("GET " + path + ": " + response.error().display_text());
    const int status = response->status();
    if (status < 200 || status > 299) return fail(path + " HTTP " + status_text(status));

    // Private while it is written; its real mode once its content is known.
    auto output = DurableFile::create_named(temporary, destination, 0600);
    if (!output) return fail("criar " + path + ": " + output.error());

    // Written and hashed in one pass; the manifest's size is judged by the checks below. One byte
    // past it is enough to fail them, so a longer body never reaches the disk whole.
    auto body =
        net::stream_body(response.value(), output.value(), nullptr, file.size + 1, keep_going);
    if (!body) {
        const net::StreamFailure& failure = body.error();
        if (failure.step == net::StreamFailure::Step::Stopped) output->abandon();
        const char* prefix =
            failure.step == net::StreamFailure::Step::Receive ? "stream " : "write ";
        return fail(prefix + path + ": " + failure.text);
    }
    const mode_t mode = update_mode(path, existing_mode(destination), body->head);
    if (auto moded = output->set_mode(mode); !moded)
        return fail("sync " + path + ": " + moded.error());
    return ReceivedFile{std::move(output).value(), std::move(body).value()};
}

// Flushes a received file, checks it and renames it into place.
Result<void> finish_file(ReceivedFile& received, const PendingDownload& file,
                         FolderSyncs& folder_syncs) {
    const std::string& path = file.path;
    DurableFile& output = received.output;
    if (auto synced = output.sync(); !synced) return fail("sync " + path + ": " + synced.error());

    if (to_hex(received.body.digest) != file.hash) {
        output.abandon();
        return fail("integridade falhou em " + path +
                    " — instalação anterior preservada, tente de novo");
    }
    // Read back what reached the disk, not what went through memory.
    auto check = verify_local_file(output.path(), file.size, file.hash);
    if (!check)
        return fail("atualizar " + path + ": " + check.error() + "; arquivo anterior preservado");
    if (!check.value()) {
        return fail("atualizar " + path +
                    ": download nao confere com o manifest; arquivo anterior preservado");
    }

    // Rename only after both checks: the old file survives every failure before this point.
    if (auto committed = output.commit(folder_syncs); !committed) {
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
    const std::optional<AdvertisedIndices> indices =
        advertised_indices(manifest->document, endpoints);
    // Everything the run needs is in the list now: the document's memory goes before the plan's
    // comes.
    manifest->document = nlohmann::json();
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

    // Files are fetched one at a time, in order. While one file's body arrives, the file before
    // it is flushed, read back and renamed on a thread of its own. The events stay those of a
    // run that finishes each file before the next: a file is announced only once the file
    // before it is in place, and a failure of that file stops the next body and removes it.
    // Each folder's renames are flushed once, after the last file or the failure: a crash before
    // that may undo some of this run's renames, never leave part of a file.
    FolderSyncs new_folders;
    FolderSyncs renamed_into;  // used by one finishing step at a time
    FileFinisher previous;
    auto flush_folders = [&] {
        new_folders.flush();
        renamed_into.flush();
    };
    std::filesystem::path previous_temporary;
    progress.file_started(0, pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        bool announced = i == 0;
        std::optional<Result<void>> previous_outcome;
        auto announce = [&] {
            previous_outcome = previous.wait();
            if (*previous_outcome) progress.file_started(i, pending.size());
            announced = true;
        };
        // Two files may share a temporary name: the next one then waits for the one before.
        const std::filesystem::path temporary =
            target / path_from_utf8(temporary_path(pending[i].path, plan->occupied));
        if (!announced && temporary == previous_temporary) {
            announce();
            if (!*previous_outcome) {
                flush_folders();
                return fail(previous_outcome->error());
            }
        }
        previous_temporary = temporary;
        auto received = receive_file(client.value(), endpoints, target, pending[i],
                                     block_source(indices, endpoints, target, pending[i]),
                                     temporary, new_folders, [&] {
                                         if (!announced && previous.done()) announce();
                                         return !previous_outcome || previous_outcome->ok();
                                     });
        if (!announced) announce();
        if (previous_outcome && !*previous_outcome) {
            if (received) received->output.abandon();
            flush_folders();
            return fail(previous_outcome->error());
        }
        if (!received) {
            flush_folders();
            return fail(received.error());
        }
        const PendingDownload& file = pending[i];
        previous.start(std::packaged_task<Result<void>()>(
            [&renamed_into, &file, arrived = std::move(received).value()]() mutable {
                return finish_file(arrived, file, renamed_into);
            }));
    }
    auto last = previous.wait();
    flush_folders();
    if (!last) return fail(last.error());
    progress.files_done(pending.size());
    return accept_release(std::move(plan->version));
}

}  // namespace velmor::update
