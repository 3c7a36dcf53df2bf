#include "shell/asset_lookup.h"

#include <brotli/decode.h>

#include <array>

namespace velmor::shell {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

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
    std::string path = percent_decode(request_path);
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
