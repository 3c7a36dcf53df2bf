/*
 * Walks a manifest and gathers the SHA-256s it refers to into one set. objects_named_by owns that
 * set and passes it to the helpers, which add to it: first the file records, then their frames,
 * then the package and the block indices. The first record without a usable hash ends the walk
 * with a failure, so a caller never receives a partly filled set.
 */
#include "publisher/manifest_objects.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "base/json_members.h"
#include "base/text.h"
#include "publisher/patch_sources.h"
#include "update/blocks/advertised_indices.h"
#include "update/release/manifest_rules.h"

namespace velmor::publisher {

namespace {

// The "hash" of a record, lower-cased as the launcher reads it; nothing when it holds no SHA-256.
std::optional<std::string> hash_of(const nlohmann::json* record) {
    // Accepts the null that find_member gives for an absent member, so a lookup's result can be
    // passed in unchecked and a missing record fails like one without a hash.
    const auto hash = record == nullptr ? std::nullopt : string_member(*record, "hash");
    if (!hash || !update::is_valid_hash_text(*hash)) return std::nullopt;
    // ObjectStore's names are lower case and compared exactly, so a hash left in upper case would
    // not match the object it names.
    return to_lower_ascii(*hash);
}

// Adds the hash of every record of `records`, an object of records by path.
Result<void> add_hashes(const nlohmann::json& records, std::string_view what,
                        std::set<std::string>& objects) {
    // `what` opens the failure's text and carries its own trailing space: "the file " and the path
    // a.bin give "the file a.bin has no SHA-256".
    for (const auto& [path, record] : records.items()) {
        auto hash = hash_of(&record);
        if (!hash) return fail(std::string(what) + path + " has no SHA-256");
        objects.insert(std::move(*hash));
    }
    return success();
}

// Adds the frames of every file record of `files`: its compressed form and its patches.
Result<void> add_frames(const nlohmann::json& files, std::set<std::string>& objects) {
    for (const auto& [path, record] : files.items()) {
        // Having no compressed form is fine, but one that is there without a hash is a failure.
        // The patches below follow the same rule.
        if (const nlohmann::json* form = find_member(record, kCompressedFormMember)) {
            auto hash = hash_of(form);
            if (!hash) return fail("the compressed form of " + path + " has no SHA-256");
            objects.insert(std::move(*hash));
        }
        const nlohmann::json* patches = find_member(record, kPatchesMember);
        if (patches == nullptr) continue;
        if (!patches->is_array()) return fail("the patches of " + path + " are no list");
        for (const nlohmann::json& patch : *patches) {
            auto hash = hash_of(&patch);
            if (!hash) return fail("a patch of " + path + " has no SHA-256");
            objects.insert(std::move(*hash));
        }
    }
    return success();
}

}  // namespace

Result<std::set<std::string>> objects_named_by(std::string_view manifest) {
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested on the next line.
    const auto document = nlohmann::json::parse(manifest, nullptr, false);
    if (document.is_discarded()) return fail("not JSON");
    std::set<std::string> objects;

    const nlohmann::json* files = find_member(document, "files");
    if (files == nullptr || !files->is_object()) return fail("no \"files\" object");
    if (auto added = add_hashes(*files, "the file ", objects); !added) return fail(added.error());
    if (auto added = add_frames(*files, objects); !added) return fail(added.error());

    auto package = hash_of(find_member(document, "bootstrap"));
    if (!package) return fail("the bootstrap package has no SHA-256");
    objects.insert(std::move(*package));

    const nlohmann::json* indices = find_member(document, update::kBlockIndicesMember);
    // A manifest without block indices is complete at this point; one whose indices are malformed
    // fails below.
    if (indices == nullptr) return objects;
    const nlohmann::json* indexed = find_member(*indices, "files");
    if (indexed == nullptr || !indexed->is_object()) {
        return fail("\"block_indices\" has no \"files\" object");
    }
    if (auto added = add_hashes(*indexed, "the block index of ", objects); !added) {
        return fail(added.error());
    }
    return objects;
}

}  // namespace velmor::publisher
