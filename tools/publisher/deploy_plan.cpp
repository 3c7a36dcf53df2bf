#include "publisher/deploy_plan.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/regular_file.h"
#include "net/update_server.h"
#include "publisher/kept_objects.h"
#include "publisher/manifest_objects.h"
#include "publisher/object_store.h"
#include "publisher/release_history.h"
#include "publisher/served_files.h"
#include "update/release/object_addresses.h"

namespace velmor::publisher {

namespace update_server = net::update_server;

namespace {

// Where a deploy sends new objects before it moves each one whole into place: a cut upload
// leaves a piece there, never at an object's name.
constexpr std::string_view kIncomingObjectsFolder = "objects-incoming";

// A server path of update_server.h relative to the client folder.
std::string below_root(std::string_view server_path) {
    const std::filesystem::path root =
        std::filesystem::path(update_server::kManifestPath).parent_path();
    return std::filesystem::path(server_path).lexically_relative(root).generic_string();
}

// Every file under `folder`, relative to it and sorted, with the publisher's temporaries and
// what `skipped` says left out.
Result<std::vector<std::string>> files_under(const std::filesystem::path& folder,
                                             const std::set<std::string>& skipped_at_top = {}) {
    std::vector<std::string> found;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return found;
    std::filesystem::recursive_directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::recursive_directory_iterator();
         entries.increment(error)) {
        const std::string relative = entries->path().lexically_relative(folder).generic_string();
        const bool skipped = is_publisher_temporary(entries->path().filename().string()) ||
                             (entries.depth() == 0 && skipped_at_top.contains(relative));
        if (entries->is_directory(error)) {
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
    return nlohmann::json(std::vector<std::string>(names.begin(), names.end()));
}

}  // namespace

Result<nlohmann::json> deploy_plan(const std::filesystem::path& output,
                                   std::size_t kept_manifests) {
    const std::filesystem::path root =
        output / std::filesystem::path(update_server::kManifestPath).parent_path();
    const std::filesystem::path manifest_path = output / update_server::kManifestPath;
    auto read = read_regular_file(manifest_path);
    if (!read || !read.value()) {
        return fail(manifest_path.string() + ": not a published release (" +
                    (read ? std::string("no such file") : read.error()) + ")");
    }
    const std::string& manifest_text = *read.value();
    const auto manifest = nlohmann::json::parse(manifest_text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        return fail(manifest_path.string() + ": not a published release (not a JSON object)");
    }
    if (manifest.value(update::kObjectsMember, nlohmann::json()) != update::kObjectNaming) {
        return fail(
            "the manifest does not say \"objects\": \"sha256\"; publish the release again with "
            "this velmor-publish");
    }
    const auto version = manifest.find("version");
    auto named = objects_named_by(manifest_text);
    if (!named)
        return fail(manifest_path.string() + ": not a published release (" + named.error() + ")");

    const std::filesystem::path history_folder = output / update_server::kHistoryFolder;
    auto history = ReleaseHistory::read(history_folder);
    if (!history) return fail(history.error());
    const std::vector<std::filesystem::path> entries = history->entry_paths();
    if (entries.empty()) return fail(history_folder.string() + " holds no entry");
    auto next = history->next_entry(manifest_text);
    if (!next) return fail(next.error());
    if (next.value()) {
        return fail(
            "the last history entry is not the manifest: the folder is in the middle of "
            "a publication");
    }
    nlohmann::json entry_names = nlohmann::json::array();
    for (const std::filesystem::path& entry : entries)
        entry_names.push_back(entry.filename().string());

    const std::filesystem::path objects_folder = output / update_server::kObjectsFolder;
    nlohmann::json sizes = nlohmann::json::object();
    std::error_code error;
    std::filesystem::directory_iterator objects(objects_folder, error);
    for (; !error && objects != std::filesystem::directory_iterator(); objects.increment(error)) {
        const std::string name = objects->path().filename().string();
        if (ObjectStore::is_object_name(name)) sizes[name] = objects->file_size(error);
    }
    if (error) return fail(objects_folder.string() + ": " + error.message());
    std::vector<std::string> missing;
    for (const std::string& name : named.value()) {
        if (!sizes.contains(name)) missing.push_back(name);
    }
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing)
            names += (names.empty() ? "" : " ") + name;
        return fail("objects the manifest names are not in " + objects_folder.string() + ": " +
                    names);
    }
    std::set<std::string> previous;
    if (entries.size() > 1) {
        auto last_two = history->last(2, manifest_text);
        if (!last_two) return fail(last_two.error());
        auto named_before = objects_named_by(last_two->front().manifest);
        if (!named_before)
            return fail(last_two->front().path.string() + ": " + named_before.error());
        previous = std::move(named_before.value());
    }
    std::set<std::string> added;
    std::set_difference(named->begin(), named->end(), previous.begin(), previous.end(),
                        std::inserter(added, added.end()));
    auto kept = objects_to_keep(history.value(), kept_manifests, manifest_text);
    if (!kept) return fail(kept.error());

    const std::string launcher_folder = below_root(update_server::kLauncherBuildsFolder);
    auto builds = files_under(output / update_server::kLauncherBuildsFolder);
    if (!builds) return fail(builds.error());
    const std::string files_folder = below_root(update_server::kFilesFolder);
    std::vector<std::string> records;
    for (const std::string_view record :
         {update_server::kLauncherRecordSignature, update_server::kLauncherRecord}) {
        const std::string path = files_folder + "/" + std::string(record);
        if (std::filesystem::exists(root / path, error)) records.push_back(path);
    }
    std::vector<std::string> last;
    for (const std::string_view document :
         {update_server::kManifestSignaturePath, update_server::kManifestPath}) {
        if (std::filesystem::exists(output / document, error)) last.push_back(below_root(document));
    }
    const std::string history_name = below_root(update_server::kHistoryFolder);
    const std::string objects_name = below_root(update_server::kObjectsFolder);
    auto everything = files_under(root, {objects_name, launcher_folder, history_name,
                                         below_root(update_server::kManifestPath),
                                         below_root(update_server::kManifestSignaturePath)});
    if (!everything) return fail(everything.error());
    std::vector<std::string> rest;
    std::copy_if(everything->begin(), everything->end(), std::back_inserter(rest),
                 [&](const std::string& path) {
                     return std::find(records.begin(), records.end(), path) == records.end();
                 });

    return nlohmann::json{
        {"root", std::filesystem::path(update_server::kManifestPath).parent_path().string()},
        {"version", version != manifest.end() ? *version : nlohmann::json("?")},
        {"objects",
         {{"folder", objects_name},
          {"incoming", std::string(kIncomingObjectsFolder)},
          {"name_pattern", ObjectStore::kObjectNamePattern},
          {"sizes", sizes},
          {"new", sorted_list(added)},
          {"kept", sorted_list(kept.value())},
          {"kept_manifests", kept_manifests}}},
        {"launcher_builds", {{"folder", launcher_folder}, {"files", builds.value()}}},
        {"files", rest},
        {"records", records},
        {"history",
         {{"folder", history_name},
          {"name_pattern", ReleaseHistory::kEntryNamePattern},
          {"entries", entry_names}}},
        {"last", last}};
}

}  // namespace velmor::publisher
