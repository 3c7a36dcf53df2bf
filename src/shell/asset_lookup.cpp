#include "shell/asset_lookup.h"

#include <brotli/decode.h>

#include <array>

#include "base/text.h"

namespace velmor::shell {

namespace {

const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, const std::string& key) {
    for (const auto& asset : table) {
        if (asset.key == key) return &asset;
    }
    return nullptr;
}

std::string media_type_of(std::string_view key) {
    if (key.ends_with(".html")) return "text/html";
    if (key.ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

Result<std::string> decompress(const EmbeddedAsset& asset) {
    std::string bytes(asset.size, '\0');
    std::size_t size = bytes.size();
    const auto status = BrotliDecoderDecompress(
        asset.data.size(), reinterpret_cast<const std::uint8_t*>(asset.data.data()), &size,
        reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
        return fail("asset " + std::string(asset.key) + ": damaged Brotli data");
    }
    return bytes;
}

}  // namespace

Result<Asset> lookup_asset(std::span<const EmbeddedAsset> table, std::string_view request_path) {
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decoded(request_path);
    if (path.empty()) path = "index.html";
    if (path.starts_with('/')) path.erase(0, 1);

    const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html",
                                                   "/" + path + "/index.html", "/index.html"};
    for (const auto& key : candidates) {
        const EmbeddedAsset* asset = find(table, key);
        if (asset == nullptr) continue;
        auto bytes = decompress(*asset);
        if (!bytes) return fail(bytes.error());
        return Asset{key, std::move(bytes.value()), media_type_of(key)};
    }
    return fail("asset not found: " + path);
}

}  // namespace velmor::shell
