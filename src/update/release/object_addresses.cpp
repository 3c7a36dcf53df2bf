#include "update/release/object_addresses.h"

#include "base/json_members.h"
#include "base/text.h"
#include "base/update_server.h"
#include "update/release/client_file_url.h"
#include "update/release/manifest_rules.h"

namespace velmor::update {

ReleaseAddresses::ReleaseAddresses(std::string base_url, Kind kind)
    : m_base_url(std::move(base_url)), m_kind(kind) {}

std::string ReleaseAddresses::object(std::string_view hash) const {
    return update_server::url(
        m_base_url, std::string(update_server::kObjectsFolder) + "/" + to_lower_ascii(hash));
}

bool ReleaseAddresses::by_content(std::string_view hash) const {
    // The package's hash text is checked only once the package is on the disk: a text that is
    // not a SHA-256 never becomes part of a URL, and such a package fails its check as before.
    return m_kind == Kind::ByContent && is_valid_hash_text(hash);
}

std::string ReleaseAddresses::file(std::string_view path, std::string_view hash) const {
    return by_content(hash) ? object(hash) : client_file_url(m_base_url, path);
}

std::string ReleaseAddresses::block_index(std::string_view path,
                                          std::string_view index_hash) const {
    return by_content(index_hash) ? object(index_hash) : block_index_url(m_base_url, path);
}

std::string ReleaseAddresses::package(std::string_view hash) const {
    return by_content(hash)
               ? object(hash)
               : update_server::files_url(m_base_url, update_server::kBootstrapPackage);
}

Result<ReleaseAddresses::Kind> read_release_addresses(const nlohmann::json& manifest) {
    const nlohmann::json* member = find_member(manifest, kObjectsMember);
    if (member == nullptr) return ReleaseAddresses::Kind::ByPath;
    if (member->is_string() && member->get_ref<const std::string&>() == kObjectNaming)
        return ReleaseAddresses::Kind::ByContent;
    return fail("objects: endereçamento desconhecido");
}

}  // namespace velmor::update
