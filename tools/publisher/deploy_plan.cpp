/*
 * Reads a published folder and describes in one JSON object what a deploy has to send and in which
 * order. The manifest is read first, because its exact text and the objects it names are what the
 * history and the object store are checked against. The history must already end with this
 * manifest; only then can the entry before it serve as the previous release when the new objects
 * are worked out. The remaining files and the APT repository are added last. Nothing is written,
 * and any failed check gives an error and no plan.
 */
#include "publisher/deploy_plan.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/regular_file.h"
#include "base/update_server.h"
#include "publisher/apt_repository_plan.h"
#include "publisher/kept_objects.h"
#include "publisher/manifest_objects.h"
#include "publisher/object_store.h"
#include "publisher/release_history.h"
#include "publisher/served_files.h"
#include "update/release/object_addresses.h"

namespace velmor::publisher {

namespace {

// Where a deploy sends new objects before it moves each one whole into place: a cut upload
// leaves a piece there, never at an object's name.
constexpr std::string_view kIncomingObjectsFolder = "objects-incoming";

// The folder every server path lies in (client), the plan's root.
std::filesystem::path client_root() {
    return std::filesystem::path(update_server::kManifestPath).parent_path();
}

// A server path of update_server.h relative to the root.
std::string below_root(std::string_view server_path) {
    // Works on the text alone, without looking at the disk: with the root "client", "client/a/b"
    // becomes "a/b".
    return std::filesystem::path(server_path).lexically_relative(client_root()).generic_string();
}

// Every file under `folder`, relative to it and sorted, with the publisher's temporaries and
// what `skipped` says left out.
Result<std::vector<std::string>> files_under(const std::filesystem::path& folder,
                                             const std::set<std::string>& skipped_at_top = {}) {
    std::vector<std::string> found;
    std::error_code error;
    // A folder that is not there gives an empty list and no error, so a release without launcher
    // builds still gets its plan.
    if (!std::filesystem::is_directory(folder, error)) return found;
    std::filesystem::recursive_directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::recursive_directory_iterator();
         entries.increment(error)) {
        const std::string relative = entries->path().lexically_relative(folder).generic_string();
        // Depth 0 is an entry directly in the folder. A name in skipped_at_top is left out only
        // there; the same name deeper down is still listed.
        const bool skipped = is_publisher_temporary(entries->path().filename().string()) ||
                             (entries.depth() == 0 && skipped_at_top.contains(relative));
        if (entries->is_directory(error)) {
            // A skipped folder must also be closed to the walk, or the files in it would be listed
            // under their own names.
            if (skipped) entries.disable_recursion_pending();
            continue;
        }
        if (!skipped) found.push_back(relative);
    }
    if (error) return fail(folder.string() + ": " + error.message());
    std::sort(found.begin(), found.end());
    return found;
}

nlohmann::json sorted_list(const std::set<std::string>& names) {
    // A set is already sorted and free of duplicates, and going through a vector makes an empty
    // set an empty JSON array rather than null.
    return nlohmann::json(std::vector<std::string>(names.begin(), names.end()));
}

// The manifest of a published folder, with the objects it names.
struct PublishedManifest {
    // The text exactly as read, not written out again from the parsed JSON, because the history
    // calls take it to compare with their entries.
    std::string text;
    // Kept as the JSON value found, whatever its type, or "?" when the manifest has no version.
    nlohmann::json version;
    std::set<std::string> named;
};

Result<PublishedManifest> read_manifest(const std::filesystem::path& output) {
    const std::filesystem::path path = output / update_server::kManifestPath;
    const auto refused = [&](const std::string& why) {
        return fail(path.string() + ": not a published release (" + why + ")");
    };
    auto read = read_regular_file(path);
    if (!read) return refused(read.error());
    // Two layers: a failed read is an error in the Result, while a missing file is a successful
    // read with an empty optional.
    if (!read.value()) return refused("no such file");
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception.
    const auto manifest = nlohmann::json::parse(*read.value(), nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return refused("not a JSON object");
    // value() throws on anything but an object, so the check above has to come first. A manifest
    // without the member gives null here, which differs from the expected naming and is refused
    // too.
    if (manifest.value(update::kObjectsMember, nlohmann::json()) != update::kObjectNaming) {
        return fail(
            "the manifest does not say \"objects\": \"sha256\"; publish the release again with "
            "this velmor-publish");
    }
    auto named = objects_named_by(*read.value());
    if (!named) return refused(named.error());
    // The text may be moved away only now: the objects were read from it above, and the version
    // comes from the separate parsed copy.
    return PublishedManifest{.text = std::move(*read.value()),
                             .version = manifest.value("version", nlohmann::json("?")),
                             .named = std::move(named.value())};
}

// The history's entries, the manifest the last of them.
Result<nlohmann::json> history_part(const std::filesystem::path& output,
                                    const ReleaseHistory& history,
                                    const PublishedManifest& manifest) {
    const std::vector<std::filesystem::path> entries = history.entry_paths();
    if (entries.empty()) {
        return fail((output / update_server::kHistoryFolder).string() + " holds no entry");
    }
    auto next = history.next_entry(manifest.text);
    if (!next) return fail(next.error());
    // A value here is an entry still to be written for this manifest; an empty one means the
    // history already ends with it.
    if (next.value()) {
        return fail(
            "the last history entry is not the manifest: the folder is in the middle of a "
            "publication");
    }
    nlohmann::json names = nlohmann::json::array();
    for (const std::filesystem::path& entry : entries)
        names.push_back(entry.filename().string());
    return nlohmann::json{{"folder", below_root(update_server::kHistoryFolder)},
                          {"name_pattern", ReleaseHistory::kEntryNamePattern},
                          {"entries", names}};
}

// The folder's objects with their sizes: every one the manifest names must be there.
Result<nlohmann::json> object_sizes(const std::filesystem::path& output,
                                    const PublishedManifest& manifest) {
    const std::filesystem::path folder = output / update_server::kObjectsFolder;
    nlohmann::json sizes = nlohmann::json::object();
    std::error_code error;
    std::filesystem::directory_iterator objects(folder, error);
    for (; !error && objects != std::filesystem::directory_iterator(); objects.increment(error)) {
        const std::string name = objects->path().filename().string();
        // Other names in the folder, such as leftovers, are passed over. Objects this manifest
        // does not name are listed as well, since older releases may need them.
        if (ObjectStore::is_object_name(name)) sizes[name] = objects->file_size(error);
    }
    if (error) return fail(folder.string() + ": " + error.message());
    std::string missing;
    // All missing objects are gathered before failing, so that one message names every one of
    // them.
    for (const std::string& name : manifest.named) {
        if (!sizes.contains(name)) missing += (missing.empty() ? "" : " ") + name;
    }
    if (!missing.empty()) {
        return fail("objects the manifest names are not in " + folder.string() + ": " + missing);
    }
    return sizes;
}

// The objects: those there, those new since the release before, those the last releases keep.
Result<nlohmann::json> objects_part(const std::filesystem::path& output,
                                    const ReleaseHistory& history,
                                    const PublishedManifest& manifest, std::size_t kept_manifests) {
    auto sizes = object_sizes(output, manifest);
    if (!sizes) return fail(sizes.error());
    std::set<std::string> before;
    // With a single entry there is no release before; the set stays empty and every object the
    // manifest names counts as new.
    if (history.entry_paths().size() > 1) {
        auto last_two = history.last(2, manifest.text);
        if (!last_two) return fail(last_two.error());
        // The front of the two is the older one. This relies on history_part having shown that the
        // last entry is the current manifest, so it has to run before this method.
        auto named = objects_named_by(last_two->front().manifest);
        if (!named) return fail(last_two->front().path.string() + ": " + named.error());
        before = std::move(named.value());
    }
    std::set<std::string> added;
    // Needs both ranges sorted, which std::set gives. If the manifest names a, b and c and the one
    // before named b and d, then a and c are new; d, no longer named, does not appear.
    std::set_difference(manifest.named.begin(), manifest.named.end(), before.begin(), before.end(),
                        std::inserter(added, added.end()));
    // Worked out from the last kept_manifests manifests and not from the folder, so it can hold
    // fewer objects than "sizes".
    auto kept = objects_to_keep(history, kept_manifests, manifest.text);
    if (!kept) return fail(kept.error());
    return nlohmann::json{{"folder", below_root(update_server::kObjectsFolder)},
                          {"incoming", std::string(kIncomingObjectsFolder)},
                          {"name_pattern", ObjectStore::kObjectNamePattern},
                          {"sizes", sizes.value()},
                          {"new", sorted_list(added)},
                          {"kept", sorted_list(kept.value())},
                          {"kept_manifests", kept_manifests}};
}

// Those of `documents` (paths of update_server.h) that the folder holds, below its root.
std::vector<std::string> documents_there(const std::filesystem::path& output,
                                         std::initializer_list<std::string> documents) {
    std::vector<std::string> there;
    // The result keeps the order of the argument, which the callers use as the upload order; a
    // document that is not there is left out.
    for (const std::string& document : documents) {
        std::error_code ignored;
        if (std::filesystem::exists(output / document, ignored)) {
            there.push_back(below_root(document));
        }
    }
    return there;
}

// The launcher builds, the other files, the records and the manifest's pair, in upload order.
Result<nlohmann::json> files_part(const std::filesystem::path& output) {
    const std::string files = std::string(update_server::kFilesFolder) + "/";
    // The signature goes before the record, so that whoever sees the new record finds its
    // signature already there. The manifest's pair below follows the same rule.
    const std::vector<std::string> records =
        documents_there(output, {files + std::string(update_server::kLauncherRecordSignature),
                                 files + std::string(update_server::kLauncherRecord)});
    const std::vector<std::string> last =
        documents_there(output, {std::string(update_server::kManifestSignaturePath),
                                 std::string(update_server::kManifestPath)});
    // These paths are relative to the builds folder and have to be joined with "folder" in the
    // plan, while "files", "records" and "last" are relative to the root.
    auto builds = files_under(output / update_server::kLauncherBuildsFolder);
    if (!builds) return fail(builds.error());
    // The names left out are the parts the plan lists under members of their own; without them a
    // file would be sent twice, and the manifest could go up before the objects it names.
    auto everything =
        files_under(output / client_root(), {below_root(update_server::kObjectsFolder),
                                             below_root(update_server::kLauncherBuildsFolder),
                                             below_root(update_server::kHistoryFolder),
                                             below_root(update_server::kManifestPath),
                                             below_root(update_server::kManifestSignaturePath)});
    if (!everything) return fail(everything.error());
    std::vector<std::string> rest;
    std::copy_if(everything->begin(), everything->end(), std::back_inserter(rest),
                 [&](const std::string& path) {
                     // The records are taken out by their whole path, because skipped_at_top
                     // reaches only the names directly below the root.
                     return std::find(records.begin(), records.end(), path) == records.end();
                 });
    return nlohmann::json{
        {"launcher_builds",
         {{"folder", below_root(update_server::kLauncherBuildsFolder)}, {"files", builds.value()}}},
        {"files", rest},
        {"records", records},
        {"last", last}};
}

}  // namespace

Result<nlohmann::json> deploy_plan(const std::filesystem::path& output,
                                   std::size_t kept_manifests) {
    auto manifest = read_manifest(output);
    if (!manifest) return fail(manifest.error());
    auto history = ReleaseHistory::read(output / update_server::kHistoryFolder);
    if (!history) return fail(history.error());
    // Run before objects_part, which takes the entry before the last for the previous release.
    auto entries = history_part(output, history.value(), manifest.value());
    if (!entries) return fail(entries.error());
    auto objects = objects_part(output, history.value(), manifest.value(), kept_manifests);
    if (!objects) return fail(objects.error());
    auto files = files_part(output);
    if (!files) return fail(files.error());

    // The plan starts as the object from files_part and gains members below, so a new member must
    // not reuse "launcher_builds", "files", "records" or "last", or it would replace that part.
    nlohmann::json plan = std::move(files.value());
    plan["root"] = client_root().generic_string();
    plan["version"] = manifest->version;
    plan["objects"] = std::move(objects.value());
    plan["history"] = std::move(entries.value());
    auto apt = apt_repository_plan(output);
    if (!apt) return fail(apt.error());
    // Without a repository the plan has no "apt" member at all, rather than one that is null.
    if (apt.value()) plan["apt"] = std::move(*apt.value());
    return plan;
}

}  // namespace velmor::publisher
