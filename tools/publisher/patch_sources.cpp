/*
 * Works out from recorded manifests what a new release can be patched from and which frames
 * already exist. releases_before picks the history entries that count as earlier releases.
 * patch_sources then reads two lists: `releases` supplies the versions each path has had, and
 * `known` supplies the compressed forms and patches listed so far. An entry that cannot be read
 * fails the whole call, with its path in the message.
 */
#include "publisher/patch_sources.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "base/json_members.h"
#include "update/release/manifest_rules.h"

namespace velmor::publisher {

namespace {

// The manifest's "files" object, none when the text is not a manifest.
std::optional<nlohmann::json> files_of(std::string_view manifest) {
    auto document = nlohmann::json::parse(manifest, nullptr, false);
    if (document.is_discarded()) return std::nullopt;
    const nlohmann::json* files = find_member(document, "files");
    if (files == nullptr || !files->is_object()) return std::nullopt;
    return *files;
}

// The manifest with every file record's frame members left out.
std::optional<nlohmann::json> without_frames(std::string_view manifest) {
    // The rest of the document stays, so the version and the bootstrap package still take part
    // when releases_before compares two results.
    auto document = nlohmann::json::parse(manifest, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto files = document.find("files");
    // Without a "files" object there are no frame members to leave out.
    if (files == document.end() || !files->is_object()) return document;
    for (auto& [path, record] : files->items()) {
        if (!record.is_object()) continue;
        record.erase(kCompressedFormMember);
        record.erase(kPatchesMember);
    }
    return document;
}

// A record's {"hash", "size"}, as the publisher writes it.
std::optional<ListedFrame> listed(const nlohmann::json& record) {
    const auto hash = string_member(record, "hash");
    const auto size = unsigned_member(record, "size");
    if (!hash || !update::is_valid_hash_text(*hash) || !size) return std::nullopt;
    return ListedFrame{*hash, *size};
}

// Files the frames of one entry under the hash of the file they produce. That is why a file record
// without a valid hash and size is refused before its frames are looked at.
Result<void> read_frames(const ReleaseHistory::Entry& entry, PatchSources& sources) {
    const auto refused = [&](const std::string& why) {
        return fail("history entry " + entry.path.string() + ": " + why);
    };
    const auto files = files_of(entry.manifest);
    if (!files) return refused("no \"files\" object");
    for (const auto& [path, record] : files->items()) {
        const auto file = listed(record);
        if (!file) return refused("the file " + path + " has no SHA-256 and size");
        if (const nlohmann::json* form = find_member(record, kCompressedFormMember)) {
            const auto frame = listed(*form);
            if (!frame) return refused("the compressed form of " + path + " is unreadable");
            // The key is the hash of the uncompressed file, not its path, so a frame can be found
            // again for the same bytes under another path.
            sources.compressed_forms.emplace(file->hash, *frame);
        }
        const nlohmann::json* patches = find_member(record, kPatchesMember);
        if (patches == nullptr) continue;
        if (!patches->is_array()) return refused("the patches of " + path + " are no list");
        for (const nlohmann::json& patch : *patches) {
            const auto frame = listed(patch);
            const auto from = string_member(patch, "from");
            if (!frame || !from) return refused("a patch of " + path + " is unreadable");
            // The key runs from result to source: a patch that turns contents A into contents B is
            // stored under (B, A).
            sources.patches.emplace(std::pair(file->hash, *from), *frame);
        }
    }
    return success();
}

}  // namespace

Result<std::vector<ReleaseHistory::Entry>> releases_before(
    const ReleaseHistory& history, std::size_t kept_manifests,
    std::string_view manifest_without_frames) {
    // The release being published takes one of the kept places, so with fewer than two there is no
    // room for an earlier one.
    if (kept_manifests < 2) return std::vector<ReleaseHistory::Entry>();
    auto entries = history.recorded(kept_manifests);
    if (!entries) return fail(entries.error());
    // Tells whether the last entry is this same release, published again. Frames are left out on
    // both sides because the new manifest is passed in without them. Parsed values are compared,
    // so indentation and member order make no difference.
    const bool again = !entries->empty() && without_frames(entries->back().manifest) ==
                                                without_frames(manifest_without_frames);
    // With 3 kept and r1, r2, r3 recorded, publishing r4 drops r1, which leaves r2 and r3.
    // Publishing r3 again drops r3 itself, which leaves r1 and r2, so a release is not its own
    // patch source. With just r1 and r2 recorded, r4 gets both.
    if (again) {
        entries->pop_back();
    } else if (entries->size() == kept_manifests) {
        entries->erase(entries->begin());
    }
    return entries;
}

Result<PatchSources> patch_sources(const std::vector<ReleaseHistory::Entry>& releases,
                                   const std::vector<ReleaseHistory::Entry>& known) {
    PatchSources sources;
    // A set per path, so a file unchanged over several releases counts once: contents A, A and B
    // in three releases give two versions.
    std::map<std::string, std::set<FileVersion>> versions;
    for (const ReleaseHistory::Entry& entry : releases) {
        const auto files = files_of(entry.manifest);
        if (!files) return fail("history entry " + entry.path.string() + ": no \"files\" object");
        for (const auto& [path, record] : files->items()) {
            const auto file = listed(record);
            if (!file) {
                return fail("history entry " + entry.path.string() + ": the file " + path +
                            " has no SHA-256 and size");
            }
            versions[path].insert({file->hash, file->size});
        }
    }
    // The versions come out in FileVersion's sort order, not in the order of the releases.
    for (auto& [path, found] : versions)
        sources.versions[path] = {found.begin(), found.end()};
    // Read apart from `releases`, so frames can also come from entries that supply no versions.
    for (const ReleaseHistory::Entry& entry : known) {
        if (auto read = read_frames(entry, sources); !read) return fail(read.error());
    }
    return sources;
}

}  // namespace velmor::publisher
