// Page requests against asset tables: shell::lookup_asset over a table built from the input
// (keys, Brotli streams and sizes of any shape) and over the launcher's own embedded table.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/embedded_assets.h"
#include "shell/asset_lookup.h"
#include "support.h"

namespace {

using velmor::fuzz::check;
using velmor::shell::EmbeddedAsset;

constexpr std::size_t kMaxEntries = 8;
constexpr std::size_t kMaxKey = 64;
constexpr std::size_t kMaxStream = 1024;
constexpr std::size_t kMaxSize = 64 * 1024;  // decompressed sizes are allocated up front

// Keys and streams each in an allocation of their exact length, so AddressSanitizer sees any
// read past an entry's end.
struct OwnedEntry {
    std::vector<char> key;
    std::vector<char> stream;
    std::size_t size = 0;
};

std::string_view view(const std::vector<char>& bytes) {
    return {bytes.data(), bytes.size()};
}

std::string_view media_type_of(std::string_view key) {
    if (key.ends_with(".html")) return "text/html";
    if (key.ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

void check_lookup(std::span<const EmbeddedAsset> table, std::string_view request) {
    auto asset = velmor::shell::lookup_asset(table, request);
    if (!asset) {
        if (asset.error().starts_with("asset not found: ")) {
            check(std::none_of(table.begin(), table.end(),
                               [](const EmbeddedAsset& e) { return e.key == "/index.html"; }),
                  "the launcher page answers every request a table can answer");
        } else {
            check(asset.error().ends_with(": damaged Brotli data"), "failures say which");
        }
        return;
    }
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [&](const EmbeddedAsset& e) { return e.key == asset->key; });
    check(entry != table.end(), "the answering key is in the table");
    check(asset->bytes.size() == entry->size, "an answer has the entry's recorded size");
    check(asset->media_type == media_type_of(asset->key), "media type from the key");

    // A request naming a key exactly is answered by that key.
    const bool names_a_key = request.starts_with('/') && !request.ends_with('/') &&
                             request.find('%') == std::string_view::npos;
    if (names_a_key && std::any_of(table.begin(), table.end(),
                                   [&](const EmbeddedAsset& e) { return e.key == request; })) {
        check(asset->key == request, "an exact key answers first");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string request = input.ConsumeRandomLengthString(256);

    std::vector<OwnedEntry> owned;
    while (owned.size() < kMaxEntries && input.remaining_bytes() > 0) {
        const std::string key = input.ConsumeRandomLengthString(kMaxKey);
        const std::string stream = input.ConsumeRandomLengthString(kMaxStream);
        owned.push_back({{key.begin(), key.end()},
                         {stream.begin(), stream.end()},
                         input.ConsumeIntegralInRange<std::size_t>(0, kMaxSize)});
    }
    std::vector<EmbeddedAsset> table;
    for (const OwnedEntry& entry : owned)
        table.push_back({view(entry.key), view(entry.stream), entry.size});

    check_lookup(table, request);

    // The launcher's own pages: every request gets a page, whole.
    const auto embedded = velmor::app::embedded_assets();
    check(velmor::shell::lookup_asset(embedded, request).ok(), "the launcher table always answers");
    check_lookup(embedded, request);
    return 0;
}
