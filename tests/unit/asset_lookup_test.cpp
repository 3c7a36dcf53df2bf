#include "shell/asset_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "app/embedded_assets.h"

namespace velmor::shell {
namespace {

// Brotli streams of "home page" and "docs page", made with the brotli tool.
constexpr char kHome[] = "\x0f\x04\x80home page\x03";
constexpr char kDocs[] =
    "\x0f\x04\x80"
    "docs page\x03";

constexpr EmbeddedAsset kSmallTable[] = {
    {"/index.html", {kHome, sizeof kHome - 1}, 9},
    {"/docs/index.html", {kDocs, sizeof kDocs - 1}, 9},
};

TEST(AssetLookup, ServesThePageFilesByTheirFallbacks) {
    struct Case {
        const char* request;
        const char* key;
        const char* title;
    };
    const Case cases[] = {
        {"/", "/index.html", "<title>VelmorOT Launcher</title>"},
        {"", "/index.html", "<title>VelmorOT Launcher</title>"},
        {"/index", "/index.html", "<title>VelmorOT Launcher</title>"},
        {"/gate-preview", "/gate-preview.html", "<title>Gate preview</title>"},
        {"/gate-preview/", "/gate-preview.html", "<title>Gate preview</title>"},
        {"/gate-preview.html/", "/gate-preview.html", "<title>Gate preview</title>"},
        {"/gate%2Dpreview%2ehtml", "/gate-preview.html", "<title>Gate preview</title>"},
        // A name that is not in the table gets the launcher page, whatever its extension.
        {"/missing.png", "/index.html", "<title>VelmorOT Launcher</title>"},
        {"/gate-preview.htm", "/index.html", "<title>VelmorOT Launcher</title>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto asset = lookup_asset(app::embedded_assets(), c.request);
        ASSERT_TRUE(asset.ok()) << asset.error();
        EXPECT_EQ(asset->key, c.key);
        EXPECT_EQ(asset->media_type, "text/html");
        EXPECT_NE(asset->bytes.find(c.title), std::string::npos);
    }
}

TEST(AssetLookup, ServesPicturesWholeAndStoredUncompressed) {
    for (const auto& entry : app::embedded_assets()) {
        if (!entry.key.ends_with(".png")) continue;
        SCOPED_TRACE(std::string(entry.key));
        auto asset = lookup_asset(app::embedded_assets(), entry.key);
        ASSERT_TRUE(asset.ok()) << asset.error();
        EXPECT_EQ(asset->media_type, "image/png");
        EXPECT_EQ(asset->bytes.size(), entry.size);
        EXPECT_TRUE(asset->bytes.starts_with("\x89PNG\r\n\x1a\n"));
        // Uncompressed meta-blocks add a few bytes per 64 KiB at most.
        EXPECT_LT(entry.data.size(), entry.size + entry.size / 100 + 64);
    }
}

TEST(AssetLookup, TriesTheFolderIndexBeforeTheLauncherPage) {
    auto asset = lookup_asset(kSmallTable, "/docs");
    ASSERT_TRUE(asset.ok()) << asset.error();
    EXPECT_EQ(asset->key, "/docs/index.html");
    EXPECT_EQ(asset->bytes, "docs page");

    asset = lookup_asset(kSmallTable, "/docs/");
    ASSERT_TRUE(asset.ok()) << asset.error();
    EXPECT_EQ(asset->bytes, "docs page");
}

TEST(AssetLookup, FailsOnlyWithoutAnyCandidateOrWithDamagedData) {
    constexpr EmbeddedAsset no_page[] = {{"/docs/index.html", {kDocs, sizeof kDocs - 1}, 9}};
    EXPECT_FALSE(lookup_asset(no_page, "/other").ok());

    constexpr EmbeddedAsset damaged[] = {{"/index.html", {kHome, 5}, 9}};
    EXPECT_FALSE(lookup_asset(damaged, "/").ok());

    // A stream that decodes to another size than the table says is damaged too.
    constexpr EmbeddedAsset wrong_size[] = {{"/index.html", {kHome, sizeof kHome - 1}, 4}};
    EXPECT_FALSE(lookup_asset(wrong_size, "/").ok());
}

}  // namespace
}  // namespace velmor::shell
