/*
 * Turns checked options into a PublishRequest, has publish_release carry it out and prints the
 * outcome. run_publish reads the signing key first, so a key that cannot be read ends the run
 * before publish_release touches the output folder. Once publishing has succeeded, report combines
 * the request (version, launcher, key) with the summary of what was done. Refusals and clean-up
 * problems go to standard error, the account of the release to standard output, and only a refusal
 * changes the exit status.
 */
#include "publisher/publish_command.h"

#include <ctime>
#include <iostream>
#include <string>
#include <utility>

#include "base/minisign.h"
#include "base/update_server.h"
#include "publisher/password_prompt.h"
#include "publisher/publish_release.h"
#include "update/release/release_stamp.h"

namespace velmor::publisher {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Relies on how publish_release fills the summary: platforms are listed only when the request has
// a launcher, and signed_as is set only when it has a signing key. The dereferences of
// request.launcher and request.signing below rest on that.
void report(const PublishRequest& request, const PublishSummary& published) {
    std::cout << "published version " << request.version << " into " << request.output.string()
              << ": " << published.file_count << " files, " << published.file_bytes << " bytes; "
              << "package " << published.package_size << " bytes, SHA-256 "
              << published.package_hash << "\n";
    for (const std::string& platform : published.builds_written) {
        std::cout << "launcher build " << platform << " " << request.launcher->version << ": "
                  << update_server::launcher_build_path(platform, request.launcher->version)
                  << " written\n";
    }
    for (const std::string& platform : published.builds_reused) {
        std::cout << "launcher build " << platform << " " << request.launcher->version << ": "
                  << update_server::launcher_build_path(platform, request.launcher->version)
                  << " already there with the same bytes, reused\n";
    }
    if (const auto& stamp = published.signed_as) {
        std::cout << (request.launcher ? "manifest and launcher record signed with key "
                                       : "signed with key ")
                  << minisign::key_id_text(request.signing->key.public_key().id) << ": serial "
                  << stamp->serial << ", valid until " << update::utc_text(stamp->expires) << "\n";
    }
    std::cout << "frames: " << published.compressed_forms << " compressed forms, "
              << published.compressed_bytes << " bytes; " << published.patches << " patches, "
              << published.patch_bytes << " bytes\n";
    // Both counts matter here: 0 written and 2 reused still prints the line, while a release
    // without build patches prints none.
    if (published.build_patches_written + published.build_patches_reused != 0) {
        std::cout << "launcher build patches: " << published.build_patches_written << " written, "
                  << published.build_patches_reused << " reused, " << published.build_patch_bytes
                  << " bytes\n";
    }
    // Holds the client files' unusable patch sources first, then those of the builds, which
    // publish_release prefixes with "launcher build ".
    for (const std::string& unpatched : published.unpatched) {
        std::cout << "no patch from " << unpatched << "\n";
    }
    const auto& collected = published.collected;
    std::cout << "objects: " << published.objects_written << " written, "
              << published.objects_reused << " reused, " << collected.removed
              << " removed (those of the last " << request.kept_manifests
              << " manifests are kept)\n";
    if (published.swept.removed != 0) {
        std::cout << "temporary files and folders a stopped velmor-publish left under client/, "
                     "removed: "
                  << published.swept.removed << "\n";
    }
    if (collected.leftovers_removed != 0) {
        std::cout << "temporary files a stopped velmor-publish left in client/objects, removed: "
                  << collected.leftovers_removed << "\n";
    }
    for (const std::string& name : collected.left_alone) {
        std::cout << "left alone in client/objects, not velmor-publish's: " << name << "\n";
    }
    if (const auto& entry = published.history_entry) {
        std::cout << "history: entry " << entry->filename().string() << " added\n";
    } else {
        std::cout << "history: unchanged, this manifest is its latest entry\n";
    }
    // These problems do not undo the release: report runs only after publish_release succeeded,
    // and run_publish still returns kPublished.
    for (const std::string& problem : published.swept.problems) {
        std::cerr << "velmor-publish: published, but could not clean up " << problem << "\n";
    }
    for (const std::string& problem : collected.problems) {
        std::cerr << "velmor-publish: published, but could not clean up " << problem << "\n";
    }
}

}  // namespace

int run_publish(const PublishOptions& options) {
    // The values go by position. The signing slot starts empty and is filled below only when a key
    // file was named.
    PublishRequest request{options.client_tree, options.version, options.output,
                           options.launcher,    std::nullopt,    options.kept_manifests};
    if (const auto& key_file = options.signing_key) {
        // One reading of the clock serves both the default serial and the expiry. It is taken
        // before the password prompt, so time spent there counts against the validity.
        const std::int64_t now = std::time(nullptr);
        auto key = SigningKey::read(
            *key_file, [&] { return ask_password("Password of " + *key_file + ": "); });
        if (!key) {
            std::cerr << "velmor-publish: release not published (nothing written):\n"
                      << key.error() << "\n";
            return kRefused;
        }
        // With now = 1,000,000 and 30 valid days, expires is 1,000,000 + 30 * 86,400 = 3,592,000,
        // and the serial is 1,000,000 unless --serial gave one. The options cap the days at 3650,
        // so the product stays far below the 64-bit limit.
        request.signing = ReleaseSigning{
            .key = std::move(key).value(),
            .serial = options.serial.value_or(static_cast<std::uint64_t>(now)),
            .expires = now + static_cast<std::int64_t>(options.valid_days) * kSecondsPerDay};
    }
    // This failure promises less than the one above: objects and client files may already be in
    // place, but the manifest is put last, so the old one still stands.
    auto published = publish_release(request);
    if (!published) {
        std::cerr << "velmor-publish: release not published (client/manifest.json unchanged):\n"
                  << published.error() << "\n";
        return kRefused;
    }
    report(request, published.value());
    return kPublished;
}

}  // namespace velmor::publisher
