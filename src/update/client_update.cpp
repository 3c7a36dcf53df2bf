/*
 * Plans an update of the game folder from a release's manifest and carries it out. Planning reads
 * the manifest once, examines the listed files against the folder, and gives each pending file the
 * ways it may be fetched. Applying takes that plan by value, fetches what is pending, and reaches
 * accept_release only when nothing is left to fetch. The accepted serial therefore rises after the
 * files are dealt with, not before.
 */
#include "update/client_update.h"

#include <map>
#include <system_error>
#include <utility>

#include "base/json_members.h"
#include "base/utf8_path.h"
#include "net/http_client.h"
#include "update/file_fetcher.h"
#include "update/finishing_pipeline.h"
#include "update/listed_temporaries.h"
#include "update/parallel_examination.h"

namespace velmor::update {

namespace {

// What a run keeps of the manifest once it has been read.
struct ReadRelease {
    ListedFiles listed;
    std::optional<ReleaseStamp> release;
    std::optional<AdvertisedIndices> indices;
    ReleaseAddresses addresses;
    // What the records offer beside the files, for those that offer something: frames are
    // objects, so only a release fetched by content has them.
    std::map<std::string, CompressedForms, std::less<>> forms;
};

// Keeps only files with a zstd form or at least one patch, so a path absent from the map means
// nothing is offered. The listed files must come from this same manifest, since at() throws for a
// path it does not hold.
std::map<std::string, CompressedForms, std::less<>> offered_forms(
    const ReleaseSource& source, const nlohmann::json& manifest,
    const std::vector<ManifestFile>& listed) {
    std::map<std::string, CompressedForms, std::less<>> offered;
    const nlohmann::json* files = find_member(manifest, "files");
    if (files == nullptr) return offered;
    for (const ManifestFile& file : listed) {
        CompressedForms forms = source.forms_of(file.path, files->at(file.path));
        if (forms.zstd || !forms.patches.empty()) offered.emplace(file.path, std::move(forms));
    }
    return offered;
}

// The source interprets one fetched document throughout, so the files, indices, addresses and
// forms all describe the same release.
Result<ReadRelease> read_release(const ReleaseSource& source) {
    auto manifest = source.fetch();
    if (!manifest) return fail(manifest.error());
    auto listed = read_listed_files(manifest->document);
    if (!listed) return fail(listed.error());
    auto indices = source.indices_of(manifest->document);
    auto addresses = source.addresses_of(manifest->document);
    auto forms = addresses.kind() == ReleaseAddresses::Kind::ByContent
                     ? offered_forms(source, manifest->document, listed->files)
                     : std::map<std::string, CompressedForms, std::less<>>();
    // The moves come last because offered_forms above still reads the listed files and the
    // document. The document itself is not kept.
    return ReadRelease{std::move(listed).value(), std::move(manifest->release), std::move(indices),
                       std::move(addresses), std::move(forms)};
}

// Blocks only where the manifest advertises the file's index and a copy with something in it
// stands at its place.
std::optional<BlockWay> blocks_of(const PendingDownload& file,
                                  const std::optional<AdvertisedIndices>& advertised,
                                  const std::filesystem::path& old_copy) {
    if (!advertised) return std::nullopt;
    const auto index = advertised->files.find(file.path);
    if (index == advertised->files.end()) return std::nullopt;
    std::error_code error;
    // The order of the tests matters. On failure file_size returns the largest value rather than
    // zero, so the error has to be checked after it. A missing, empty or unreadable old copy
    // simply means no block way, not a failed plan.
    if (!std::filesystem::is_regular_file(old_copy, error) ||
        std::filesystem::file_size(old_copy, error) == 0 || error) {
        return std::nullopt;
    }
    return BlockWay{index->second, advertised->block_size};
}

// Each pending file is listed once: its offer moves into its way.
FileWay way_of(const PendingDownload& file, ReadRelease& release, const GameFolder& folder) {
    // Blocks and forms are filled independently, so a file may have both, one or neither. An empty
    // way is a valid result.
    FileWay way{
        .blocks = blocks_of(file, release.indices, folder.root() / path_from_utf8(file.path)),
        .forms = {}};
    if (const auto forms = release.forms.find(file.path); forms != release.forms.end())
        way.forms = std::move(forms->second);
    return way;
}

// Raised only once the folder holds the release: a run cut short may be tried again. The
// temporaries that earlier runs cut short left are of no more use then.
Result<std::string> accept_release(const GameFolder& folder, ClientUpdate& update) {
    remove_listed_temporaries(folder.root(), update.listed, update.plan.occupied);
    // Without a stamp there is no serial to raise. When there is one, failing to record it fails
    // the run even though the files are already in place.
    if (update.release) {
        if (auto recorded = folder.record_accepted_serial(update.release->serial); !recorded)
            return fail("gravar série aceita: " + recorded.error());
    }
    return std::move(update.plan.version);
}

}  // namespace

Result<ClientUpdate> plan_client_update(const ReleaseSource& source, const GameFolder& folder) {
    auto release = read_release(source);
    if (!release) return fail(release.error());
    // The examination lives only inside this lambda, so it is gone before the listed files it was
    // given are moved into the result below.
    auto plan = [&] {
        ParallelExamination examination(folder.root(), release->listed.files,
                                        ParallelExamination::default_threads());
        return plan_update(release->listed,
                           [&](const ManifestFile& file) { return examination.check(file); });
    }();
    if (!plan) return fail(plan.error());
    // Only pending files get a way. This runs before the release is taken apart, because way_of
    // reads its indices and moves forms out of it.
    for (PendingDownload& file : plan->pending)
        file.way = way_of(file, release.value(), folder);
    return ClientUpdate{std::move(plan).value(), std::move(release->listed.files),
                        std::move(release->release), std::move(release->addresses)};
}

Result<std::string> apply_client_update(Progress& progress, const ServerAddresses& server,
                                        const ProcessServices& services, const GameFolder& folder,
                                        ClientUpdate update) {
    // A reference into the update this function owns. It stays valid to the end, as accept_release
    // moves out only the version text.
    const auto& pending = update.plan.pending;
    if (pending.empty()) {
        progress.stage("já atualizado.");
        // An up-to-date folder still goes through acceptance, so a newer serial is recorded and
        // old temporaries are removed even when no file changed.
        return accept_release(folder, update);
    }

    auto client = net::build_download_client(net::client_config(server, services));
    if (!client) return fail(client.error());
    FileFetcher fetcher(client.value(), server, services, folder.root(), update.addresses);
    // The first callback names a file's temporary and the second receives the file into it. Names
    // are chosen against the same occupied set that accept_release later passes to the removal of
    // leftovers, so the set must not change in between.
    auto fetched = fetch_in_order(
        progress, pending,
        [&](const PendingDownload& file) {
            return folder.temporary_of(file.path, update.plan.occupied);
        },
        [&](const PendingDownload& file, const std::filesystem::path& temporary,
            FolderSyncs& new_folders, const std::function<bool()>& keep_going) {
            return fetcher.receive(file, temporary, new_folders, keep_going);
        });
    // Returning here skips acceptance: the serial stays as it was and the listed temporaries are
    // not removed.
    if (!fetched) return fail(fetched.error());
    progress.files_done(pending.size());
    return accept_release(folder, update);
}

}  // namespace velmor::update
