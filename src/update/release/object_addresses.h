#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmor::update {

// The manifest's optional member that says every listed file, the bootstrap package and every
// advertised block index also stands at client/objects/<its SHA-256>, an address whose content
// never changes:
//   "objects": "sha256"
// It sits under the release signature with the rest of the manifest. A run that reads it fetches
// everything of the release from those addresses, so a manifest and the bytes it names can never
// come from two releases, and a cache may keep them forever.
inline constexpr const char* kObjectsMember = "objects";
inline constexpr std::string_view kObjectNaming = "sha256";

// Where a run fetches each piece of a release from: the files' own paths (a manifest without the
// member), or the objects. The hashes passed in are the manifest's, already checked by its rules.
class ReleaseAddresses {
public:
    enum class Kind { ByPath, ByContent };

    ReleaseAddresses(std::string base_url, Kind kind);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The listed file `path` whose SHA-256 is `hash`.
    [[nodiscard]] std::string file(std::string_view path, std::string_view hash) const;
    // The block index of the listed file `path`, whose own SHA-256 is `index_hash`.
    [[nodiscard]] std::string block_index(std::string_view path, std::string_view index_hash) const;
    // The bootstrap package whose SHA-256 is `hash`.
    [[nodiscard]] std::string package(std::string_view hash) const;
    // A zstd frame the manifest names (update/release/compressed_forms.h), whose SHA-256 is
    // `hash`: only ever an object.
    [[nodiscard]] std::string frame(std::string_view hash) const { return object(hash); }

private:
    [[nodiscard]] bool by_content(std::string_view hash) const;
    [[nodiscard]] std::string object(std::string_view hash) const;

    std::string m_base_url;
    Kind m_kind;
};

// By content when the manifest's member names the naming this launcher knows, by path when it has
// none; a failure when it has one this launcher does not read.
[[nodiscard]] Result<ReleaseAddresses::Kind> read_release_addresses(const nlohmann::json& manifest);

}  // namespace velmor::update
