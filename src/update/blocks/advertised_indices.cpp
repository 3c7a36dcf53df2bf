#include "update/blocks/advertised_indices.h"

#include "base/json_members.h"
#include "update/blocks/block_index.h"
#include "update/release/manifest_rules.h"

namespace velmor::update {

Result<std::optional<AdvertisedIndices>> read_advertised_indices(const nlohmann::json& manifest) {
    const nlohmann::json* member = find_member(manifest, kBlockIndicesMember);
    if (member == nullptr) return std::optional<AdvertisedIndices>();

    const auto block_size = unsigned_member(*member, "block_size");
    if (!block_size || !is_valid_block_size(*block_size))
        return fail("block_indices: tamanho de bloco inválido");
    const nlohmann::json* files = find_member(*member, "files");
    if (files == nullptr || !files->is_object()) return fail("block_indices sem files");

    AdvertisedIndices indices{static_cast<std::uint32_t>(*block_size), {}};
    for (const auto& [path, record] : files->items()) {
        // The index's own record reads like a file's: the same size and hash rules.
        auto listed = read_manifest_file(path, record);
        if (!listed) return fail("block_indices: " + listed.error());
        indices.files.emplace(path, AdvertisedIndex{listed->size, std::move(listed->hash)});
    }
    return std::optional<AdvertisedIndices>(std::move(indices));
}

}  // namespace velmor::update
