#include "install/bootstrap_install.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/durable_file.h"
#include "install/zip_extract.h"
#include "net/http_client.h"
#include "net/reason_phrases.h"
#include "net/stream_body.h"
#include "update/game_folder.h"
#include "update/release/manifest_rules.h"
#include "update/release/object_addresses.h"
#include "update/release/system_names.h"
#include "update/release_source.h"
#include "update/verify_local_file.h"

namespace velmor::install {

namespace {

constexpr mode_t kPackageMode = 0644;
// The publisher packs exactly the listed files. The margin leaves room for a hand-made package
// that also carries a few small files the manifest does not track, not for gigabytes.
constexpr std::uint64_t kExtractionMargin = 64ull << 20;

// What the first installation fetches and may write, read from the manifest before anything
// is fetched.
struct BootstrapStep {
    update::BootstrapPackage package;
    std::string address;
    std::uint64_t budget = 0;  // what unpacking may write
};

Result<BootstrapStep> plan_bootstrap(const update::ReleaseSource& source) {
    auto manifest = source.fetch();
    if (!manifest) return fail(manifest.error());
    auto package = update::read_bootstrap_package(manifest->document);
    if (!package) return fail(package.error());
    // The package may write what the release lists, so unpacking never fills the disk with
    // more than an update would.
    auto client_manifest = update::read_client_manifest(manifest->document);
    if (!client_manifest) return fail(client_manifest.error());
    auto listed = update::listed_bytes(client_manifest.value());
    if (!listed) return fail(listed.error());
    // The package is unpacked before any update reads the list: names this system cannot hold
    // are refused here, before the download.
    std::vector<std::string_view> paths;
    for (const auto& item : client_manifest->files->items())
        paths.push_back(item.key());
    if (auto held = update::check_system_names(paths); !held) return fail(held.error());
    const std::uint64_t budget =
        std::min(listed.value(), UINT64_MAX - kExtractionMargin) + kExtractionMargin;
    std::string address = source.addresses_of(manifest->document).package(package->hash);
    return BootstrapStep{std::move(package).value(), std::move(address), budget};
}

Result<void> apply_bootstrap(Progress& progress, const ServerAddresses& server,
                             const ProcessServices& services, const update::GameFolder& folder,
                             const BootstrapStep& step) {
    const update::BootstrapPackage& package = step.package;
    const std::filesystem::path temporary = folder.bootstrap_package();

    auto client = net::build_download_client(net::client_config(server, services));
    if (!client) return fail(client.error());
    auto response = client->get(step.address);
    if (!response) return fail("GET zip: " + response.error().display_text());
    const int status = response->status();
    if (status < 200 || status > 299) {
        return fail("bootstrap HTTP " + std::to_string(status) + " " +
                    net::reason_phrase_or_unknown(status));
    }

    // Created only now that the package is on its way. It is never renamed: it stays where it
    // is after a failure, and goes once it has been extracted.
    auto output = DurableFile::create_named(temporary, temporary, kPackageMode);
    if (!output) return fail("criar zip: " + output.error());

    // One byte past the listed size is enough to fail the check below.
    auto body = net::stream_body(response.value(), output.value(), &progress, package.size + 1);
    if (!body) {
        const net::StreamFailure& failure = body.error();
        return fail((failure.step == net::StreamFailure::Step::Receive ? "stream: " : "write: ") +
                    failure.text);
    }
    if (auto synced = output->sync(); !synced) return fail("sync zip: " + synced.error());

    // The only check of the package: its size, then its digest, read back from the disk.
    auto check = update::verify_local_file(temporary, package.size, package.hash);
    if (!check) return fail(check.error());
    if (!check.value()) return fail("pacote inicial não confere; tente novamente");

    progress.stage("extraindo pacote…");
    if (auto extracted = extract_zip(temporary, folder.root(), step.budget); !extracted) {
        // The next try fetches the package again from nothing: kept, it would only take the
        // room that try needs.
        if (extracted.error().lacked_space) output->abandon();
        return fail(extracted.error().text);
    }

    output->abandon();
    return success();
}

}  // namespace

Result<void> install_bootstrap(Progress& progress, const ServerAddresses& server,
                               const ProcessServices& services,
                               const std::filesystem::path& target) {
    progress.stage("baixando pacote inicial…");
    const update::GameFolder folder(target);
    auto step = plan_bootstrap(update::ReleaseSource(server, services, folder));
    if (!step) return fail(step.error());
    return apply_bootstrap(progress, server, services, folder, step.value());
}

}  // namespace velmor::install
