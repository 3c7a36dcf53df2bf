#include "update/release/manifest_rules.h"

#include <gtest/gtest.h>

namespace velmor::update {
namespace {

using nlohmann::json;

const std::string kHash(64, 'a');

TEST(ManifestPathRule, AcceptsOnlyPlainPathsUnderBin) {
    struct Case {
        const char* path;
        bool valid;
    };
    const Case cases[] = {
        {"bin/vxc.bin", true}, {"bin/a b/ç.dat", true}, {"bin/a/b/c", true}, {"bin/.cfg", true},
        {"bin/a..b", true},    {"bin/", false},         {"bin", false},      {"bin//a", false},
        {"bin/./a", false},    {"bin/a/../b", false},   {"bin/..", false},   {"bin/a/", false},
        {"BIN/a", false},      {"data/a", false},       {"bin\\a", false},   {"bin/a\\b", false},
        {"bin/a:b", false},    {"/bin/a", false},       {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_valid_manifest_path(c.path), c.valid) << c.path;
}

TEST(ManifestFileRules, SizeMustBeAPlainUnsignedInteger) {
    struct Case {
        json size;
        bool valid;
    };
    const Case cases[] = {
        {json::parse("0"), true},
        {json::parse("18446744073709551615"), true},
        {json::parse("18446744073709551616"), false},
        {json::parse("12.0"), false},
        {json::parse("1e3"), false},
        {json::parse("-1"), false},
        {json("12"), false},
        {json(nullptr), false},
    };
    for (const Case& c : cases) {
        auto file = read_manifest_file("bin/a", {{"size", c.size}, {"hash", kHash}});
        EXPECT_EQ(file.ok(), c.valid) << c.size.dump();
        if (!c.valid) {
            EXPECT_EQ(file.error(), "tamanho invalido no manifest: bin/a");
        }
    }
    // A record that is not an object has no size; a missing size fails the same way.
    EXPECT_EQ(read_manifest_file("bin/a", json::array({1, 2})).error(),
              "tamanho invalido no manifest: bin/a");
    EXPECT_EQ(read_manifest_file("bin/a", {{"hash", kHash}}).error(),
              "tamanho invalido no manifest: bin/a");
}

TEST(ManifestFileRules, HashIsLowerCasedThenMustBe64HexDigits) {
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    auto file = read_manifest_file("bin/a", {{"size", 1}, {"hash", upper}});
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->hash, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    EXPECT_EQ(file->size, 1u);

    const json bad_hashes[] = {json(std::string(63, 'a')), json(std::string(65, 'a')),
                               json(std::string(63, 'a') + "g"), json(64), json(nullptr)};
    for (const json& hash : bad_hashes) {
        EXPECT_EQ(read_manifest_file("bin/a", {{"size", 1}, {"hash", hash}}).error(),
                  "SHA-256 invalido no manifest: bin/a")
            << hash.dump();
    }
    EXPECT_EQ(read_manifest_file("bin/a", {{"size", 1}}).error(),
              "SHA-256 invalido no manifest: bin/a");
}

TEST(ManifestFileRules, PathThenSizeThenHash) {
    EXPECT_EQ(read_manifest_file("data/x", {{"size", -1}, {"hash", "x"}}).error(),
              "caminho inválido no manifest: data/x");
    EXPECT_EQ(read_manifest_file("bin/x", {{"size", -1}, {"hash", "x"}}).error(),
              "tamanho invalido no manifest: bin/x");
}

TEST(ClientManifestRules, TopLevelChecksInOrder) {
    const json file = {{"size", 1}, {"hash", kHash}};
    struct Case {
        json manifest;
        const char* error;
    };
    const Case cases[] = {
        {json::array(), "manifest sem files"},
        {{{"version", "1"}}, "manifest sem files"},
        {{{"version", "1"}, {"files", nullptr}}, "manifest sem files"},
        {{{"version", "1"}, {"files", json::array()}}, "manifest sem files"},
        {{{"version", 1}, {"files", json::object()}}, "manifest sem executável do cliente"},
        {{{"files", {{"BIN/vxc.bin", file}}}}, "manifest sem executável do cliente"},
        {{{"version", 3}, {"files", {{"bin/vxc.bin", file}}}}, "manifest sem versão"},
    };
    for (const Case& c : cases) {
        auto manifest = read_client_manifest(c.manifest);
        ASSERT_FALSE(manifest.ok()) << c.manifest.dump();
        EXPECT_EQ(manifest.error(), c.error) << c.manifest.dump();
    }
    auto manifest = read_client_manifest({{"version", " 1.0 "}, {"files", {{"bin/vxc.bin", 7}}}});
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest->version, " 1.0 ");
}

TEST(ListedBytes, SumsCheckedRecordsAndSaturates) {
    const std::uint64_t most = UINT64_MAX - 1;
    struct Case {
        json files;
        std::string outcome;  // the sum, or the failure
    };
    const Case cases[] = {
        {{{"bin/vxc.bin", {{"size", 6}, {"hash", kHash}}},
          {"bin/a.dat", {{"size", 10}, {"hash", kHash}}}},
         "16"},
        {{{"bin/vxc.bin", {{"size", most}, {"hash", kHash}}},
          {"bin/a.dat", {{"size", most}, {"hash", kHash}}}},
         std::to_string(UINT64_MAX)},
        {{{"bin/vxc.bin", {{"size", 6}, {"hash", kHash}}}, {"bin/a.dat", {{"size", 1}}}},
         "SHA-256 invalido no manifest: bin/a.dat"},
    };
    for (const Case& c : cases) {
        const ClientManifest manifest{&c.files, "1"};
        auto listed = listed_bytes(manifest);
        EXPECT_EQ(listed ? std::to_string(listed.value()) : listed.error(), c.outcome)
            << c.files.dump();
    }
}

TEST(BootstrapPackageRules, PresentThenHashThenSize) {
    struct Case {
        json manifest;
        const char* error;
    };
    const Case cases[] = {
        {json::array(), "manifest sem pacote inicial"},
        {{{"version", "1"}}, "manifest sem pacote inicial"},
        {{{"bootstrap", "x"}}, "pacote sem SHA-256"},
        {{{"bootstrap", {{"size", 1}}}}, "pacote sem SHA-256"},
        {{{"bootstrap", {{"hash", 5}, {"size", "x"}}}}, "pacote sem SHA-256"},
        {{{"bootstrap", {{"hash", "x"}}}}, "pacote sem tamanho"},
        {{{"bootstrap", {{"hash", "x"}, {"size", json::parse("12.0")}}}}, "pacote sem tamanho"},
        {{{"bootstrap", {{"hash", "x"}, {"size", -1}}}}, "pacote sem tamanho"},
    };
    for (const Case& c : cases) {
        auto package = read_bootstrap_package(c.manifest);
        ASSERT_FALSE(package.ok()) << c.manifest.dump();
        EXPECT_EQ(package.error(), c.error) << c.manifest.dump();
    }
    // The hash text's form is not judged here.
    auto package = read_bootstrap_package({{"bootstrap", {{"hash", "not hex"}, {"size", 0}}}});
    ASSERT_TRUE(package.ok());
    EXPECT_EQ(package->hash, "not hex");
}

}  // namespace
}  // namespace velmor::update
