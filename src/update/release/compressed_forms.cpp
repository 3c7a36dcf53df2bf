/*
 * Reads the optional zstd frames of a manifest record into a CompressedForms. Both members go
 * through the same frame reader, and each is handled apart, so a bad "zstd" does not cost the
 * patches. Errors travel up as texts that already carry the member's name and end in `unusable`
 * instead of failing the read.
 */
#include "update/release/compressed_forms.h"

#include <algorithm>

#include "base/json_members.h"
#include "base/result.h"
#include "base/text.h"
#include "update/release/manifest_rules.h"

namespace velmor::update {

namespace {

// A hash member lower-cased, as the file's own is, or nothing when it is not 64 hex digits.
std::optional<std::string> hash_member(const nlohmann::json& value, const char* name) {
    // A missing member becomes an empty text, which is not 64 digits and so is refused like any
    // malformed hash. Lower-casing matters later, because patch_from compares the texts exactly.
    std::string hash = to_lower_ascii(string_member(value, name).value_or(""));
    if (!is_valid_hash_text(hash)) return std::nullopt;
    return hash;
}

// `name` names the member in the texts: "zstd", "patches[2]".
Result<FrameObject> read_frame(const nlohmann::json& value, const std::string& name) {
    const auto size = unsigned_member(value, "size");
    if (!size) return fail(name + ": tamanho inválido");
    auto hash = hash_member(value, "hash");
    if (!hash) return fail(name + ": SHA-256 inválido");
    return FrameObject{std::move(*hash), *size};
}

Result<FilePatch> read_patch(const nlohmann::json& value, const std::string& name) {
    auto from = hash_member(value, "from");
    if (!from) return fail(name + ": from inválido");
    auto frame = read_frame(value, name);
    // Passed on unchanged: read_frame has already put the entry's name in front.
    if (!frame) return fail(frame.error());
    return FilePatch{std::move(*from), std::move(frame).value()};
}

void read_patches(const nlohmann::json& list, CompressedForms& forms) {
    if (!list.is_array()) {
        forms.unusable.push_back(std::string(kPatchesMember) + ": não é uma lista");
        return;
    }
    // Names count the entries of the list, not those kept. With old files A, A, B, where B's size
    // is invalid, only the first A is kept, and `unusable` names patches[1] and patches[2].
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string name = std::string(kPatchesMember) + "[" + std::to_string(i) + "]";
        auto patch = read_patch(list[i], name);
        if (!patch) {
            forms.unusable.push_back(patch.error());
        } else if (forms.patch_from(patch->from) != nullptr) {
            // The publisher writes one frame per old file: a second one is left out.
            forms.unusable.push_back(name + ": from repetido");
        } else {
            forms.patches.push_back(std::move(patch).value());
        }
    }
}

}  // namespace

const FilePatch* CompressedForms::patch_from(std::string_view old_hash) const {
    const auto found =
        std::find_if(patches.begin(), patches.end(),
                     [old_hash](const FilePatch& patch) { return patch.from == old_hash; });
    // Points into `patches`, so it holds only until that vector changes or goes away.
    return found == patches.end() ? nullptr : &*found;
}

CompressedForms read_compressed_forms(const nlohmann::json& record) {
    CompressedForms forms;
    if (const nlohmann::json* zstd = find_member(record, kZstdMember); zstd != nullptr) {
        auto frame = read_frame(*zstd, kZstdMember);
        if (frame)
            forms.zstd = std::move(frame).value();
        else
            forms.unusable.push_back(frame.error());
    }
    if (const nlohmann::json* patches = find_member(record, kPatchesMember); patches != nullptr)
        read_patches(*patches, forms);
    return forms;
}

}  // namespace velmor::update
