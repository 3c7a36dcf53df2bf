/*
 * Assembles the manifest as a JSON document and returns it as indented text with a closing
 * newline.
 */
#include "publisher/manifest_text.h"

#include <nlohmann/json.hpp>

#include "update/blocks/advertised_indices.h"
#include "update/blocks/block_index.h"
#include "update/release/object_addresses.h"

namespace velmor::publisher {

std::string manifest_text_of(const std::string& version, const StagedFiles& staged,
                             const StagedPiece& package, const nlohmann::json& frame_members) {
    // A copy, so that merging the frame members leaves the staged records as they were.
    nlohmann::json files = staged.listed;
    // The keys have to be paths already in `staged.listed`: operator[] would create a record for
    // an unknown path, holding frame members but no size or hash.
    for (const auto& [path, members] : frame_members.items())
        files[path].update(members);
    nlohmann::json manifest = {{"version", version},
                               {"files", std::move(files)},
                               {"bootstrap", {{"size", package.size}, {"hash", package.hash}}},
                               {update::kObjectsMember, update::kObjectNaming}};
    // Only when there is one: a release without large files has no such member.
    if (!staged.indexed.empty()) {
        manifest[update::kBlockIndicesMember] = {{"block_size", update::kDefaultBlockSize},
                                                 {"files", staged.indexed}};
    }
    return manifest.dump(2) + "\n";
}

}  // namespace velmor::publisher
