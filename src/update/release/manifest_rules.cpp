#include "update/release/manifest_rules.h"

#include <algorithm>

#include "base/json_members.h"
#include "base/text.h"

namespace velmor::update {

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_valid_manifest_path(std::string_view path) {
    if (!path.starts_with("bin/")) return false;
    if (path.find_first_of(":\\") != std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view segment = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool is_valid_hash_text(std::string_view hash) {
    return hash.size() == 64 && std::all_of(hash.begin(), hash.end(), is_hex_digit);
}

Result<ClientManifest> read_client_manifest(const nlohmann::json& manifest) {
    const nlohmann::json* files = find_member(manifest, "files");
    if (files == nullptr || !files->is_object()) return fail("manifest sem files");
    if (!files->contains(std::string(kClientExecutable))) {
        return fail("manifest sem executável do cliente");
    }
    auto version = string_member(manifest, "version");
    if (!version) return fail("manifest sem versão");
    return ClientManifest{files, std::move(*version)};
}

Result<ManifestFile> read_manifest_file(const std::string& path, const nlohmann::json& record) {
    if (!is_valid_manifest_path(path)) return fail("caminho inválido no manifest: " + path);
    const auto size = unsigned_member(record, "size");
    if (!size) return fail("tamanho invalido no manifest: " + path);
    std::string hash = to_lower_ascii(string_member(record, "hash").value_or(""));
    if (!is_valid_hash_text(hash)) return fail("SHA-256 invalido no manifest: " + path);
    return ManifestFile{path, *size, std::move(hash)};
}

Result<std::uint64_t> listed_bytes(const ClientManifest& manifest) {
    std::uint64_t total = 0;
    for (const auto& [path, record] : manifest.files->items()) {
        auto file = read_manifest_file(path, record);
        if (!file) return fail(file.error());
        total = file->size > UINT64_MAX - total ? UINT64_MAX : total + file->size;
    }
    return total;
}

Result<BootstrapPackage> read_bootstrap_package(const nlohmann::json& manifest) {
    const nlohmann::json* bootstrap = find_member(manifest, "bootstrap");
    if (bootstrap == nullptr) return fail("manifest sem pacote inicial");
    auto hash = string_member(*bootstrap, "hash");
    if (!hash) return fail("pacote sem SHA-256");
    const auto size = unsigned_member(*bootstrap, "size");
    if (!size) return fail("pacote sem tamanho");
    return BootstrapPackage{std::move(*hash), *size};
}

}  // namespace velmor::update
