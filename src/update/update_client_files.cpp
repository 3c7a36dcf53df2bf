#include "update/update_client_files.h"

#include <optional>
#include <utility>

#include "net/http_client.h"
#include "update/blocks/advertised_indices.h"
#include "update/client_manifest.h"
#include "update/file_fetcher.h"
#include "update/finishing_pipeline.h"
#include "update/game_folder.h"
#include "update/listed_temporaries.h"
#include "update/parallel_examination.h"
#include "update/release/temporary_path.h"
#include "update/update_plan.h"

namespace velmor::update {

Result<std::string> update_client_files(Progress& progress, const Endpoints& endpoints,
                                        const std::filesystem::path& target) {
    progress.stage("verificando arquivos…");

    const GameFolder folder(target);
    auto manifest = fetch_client_manifest(endpoints, target);
    if (!manifest) return fail(manifest.error());
    // Nothing is written before every listed file has been examined. The files are hashed on
    // every core, the results taken in the manifest's order; the run holds its task meanwhile.
    auto listed = read_listed_files(manifest->document);
    if (!listed) return fail(listed.error());
    // Raised only once the folder holds the release: a run cut short may be tried again. The
    // temporaries that earlier runs cut short left are of no more use then.
    auto accept_release = [&](std::string version,
                              const OccupiedPaths& occupied) -> Result<std::string> {
        remove_listed_temporaries(target, listed->files, occupied);
        if (manifest->release) {
            if (auto recorded = folder.record_accepted_serial(manifest->release->serial);
                !recorded) {
                return fail("gravar série aceita: " + recorded.error());
            }
        }
        return version;
    };
    std::optional<AdvertisedIndices> indices = advertised_indices(manifest->document, endpoints);
    ReleaseAddresses addresses = release_addresses(manifest->document, endpoints);
    // Everything the run needs is in the list now: the document's memory goes before the plan's
    // comes.
    manifest->document = nlohmann::json();
    manifest->memory = MemoryShare();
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
        return accept_release(std::move(plan->version), plan->occupied);
    }

    // Fetched one at a time, in order, each finished while the next arrives.
    auto client = net::build_download_client(net::client_config(endpoints));
    if (!client) return fail(client.error());
    FileFetcher fetcher(client.value(), endpoints, target, std::move(addresses),
                        std::move(indices));
    FinishingPipeline finishing(progress, pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const std::filesystem::path temporary =
            folder.temporary_of(pending[i].path, plan->occupied);
        if (auto begun = finishing.begin_file(i, temporary); !begun) return fail(begun.error());
        auto received = fetcher.receive(pending[i], temporary, finishing.new_folders(),
                                        [&] { return finishing.keep_going(); });
        if (auto handed = finishing.hand_over(std::move(received), pending[i]); !handed)
            return fail(handed.error());
    }
    if (auto finished = finishing.finish(); !finished) return fail(finished.error());
    progress.files_done(pending.size());
    return accept_release(std::move(plan->version), plan->occupied);
}

}  // namespace velmor::update
