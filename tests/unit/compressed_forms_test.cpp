#include "update/release/compressed_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor::update {
namespace {

using nlohmann::json;

const std::string kFrame(64, 'f');
const std::string kOld(64, 'a');
const std::string kOlder(64, 'b');

struct Expected {
    std::optional<std::string> zstd_hash;
    std::vector<std::string> patch_froms;
    std::vector<std::string> unusable;
};

TEST(CompressedForms, ReadsEachFormAndLeavesOutOnlyTheFaultyOnes) {
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    const std::string lower = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    struct Case {
        const char* name;
        json record;
        Expected expected;
    };
    const Case cases[] = {
        {"neither member", {{"hash", kOld}, {"size", 1}}, {}},
        {"both",
         {{"zstd", {{"hash", kFrame}, {"size", 10}}},
          {"patches", json::array({{{"from", kOld}, {"hash", kFrame}, {"size", 3}},
                                   {{"from", kOlder}, {"hash", kFrame}, {"size", 4}}})}},
         {kFrame, {kOld, kOlder}, {}}},
        {"upper-case hashes",
         {{"zstd", {{"hash", upper}, {"size", 1}}},
          {"patches", json::array({{{"from", upper}, {"hash", upper}, {"size", 1}}})}},
         {lower, {lower}, {}}},
        {"zstd not an object", {{"zstd", "x"}}, {std::nullopt, {}, {"zstd: tamanho inválido"}}},
        {"zstd size signed",
         {{"zstd", {{"hash", kFrame}, {"size", -1}}}},
         {std::nullopt, {}, {"zstd: tamanho inválido"}}},
        {"zstd size a fraction",
         {{"zstd", {{"hash", kFrame}, {"size", 1.5}}}},
         {std::nullopt, {}, {"zstd: tamanho inválido"}}},
        {"zstd short hash",
         {{"zstd", {{"hash", std::string(63, 'f')}, {"size", 1}}}},
         {std::nullopt, {}, {"zstd: SHA-256 inválido"}}},
        {"zstd hash not hex",
         {{"zstd", {{"hash", std::string(64, 'g')}, {"size", 1}}}},
         {std::nullopt, {}, {"zstd: SHA-256 inválido"}}},
        {"patches not a list",
         {{"zstd", {{"hash", kFrame}, {"size", 1}}}, {"patches", {{"from", kOld}}}},
         {kFrame, {}, {"patches: não é uma lista"}}},
        {"a faulty patch among good ones",
         {{"patches", json::array({{{"from", kOld}, {"hash", kFrame}, {"size", 3}},
                                   {{"from", "x"}, {"hash", kFrame}, {"size", 3}},
                                   {{"from", kOlder}, {"hash", kFrame}},
                                   {{"from", kOlder}, {"hash", 7}, {"size", 3}},
                                   "not an object",
                                   {{"from", kOlder}, {"hash", kFrame}, {"size", 3}}})}},
         {std::nullopt,
          {kOld, kOlder},
          {"patches[1]: from inválido", "patches[2]: tamanho inválido",
           "patches[3]: SHA-256 inválido", "patches[4]: from inválido"}}},
        {"one old file twice",
         {{"patches", json::array({{{"from", kOld}, {"hash", kFrame}, {"size", 3}},
                                   {{"from", kOld}, {"hash", kOlder}, {"size", 4}}})}},
         {std::nullopt, {kOld}, {"patches[1]: from repetido"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompressedForms forms = read_compressed_forms(c.record);
        EXPECT_EQ(forms.zstd.has_value(), c.expected.zstd_hash.has_value());
        if (forms.zstd && c.expected.zstd_hash) {
            EXPECT_EQ(forms.zstd->hash, *c.expected.zstd_hash);
        }
        std::vector<std::string> froms;
        for (const FilePatch& patch : forms.patches)
            froms.push_back(patch.from);
        EXPECT_EQ(froms, c.expected.patch_froms);
        EXPECT_EQ(forms.unusable, c.expected.unusable);
    }
}

TEST(CompressedForms, FindsThePatchForAnOldFileWithItsFrame) {
    const CompressedForms forms = read_compressed_forms(
        {{"patches",
          json::array({{{"from", kOld}, {"hash", kFrame}, {"size", 3}},
                       {{"from", kOlder}, {"hash", kOld}, {"size", 18446744073709551615u}}})}});
    const FilePatch* older = forms.patch_from(kOlder);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->frame.hash, kOld);
    EXPECT_EQ(older->frame.size, 18446744073709551615u);
    EXPECT_EQ(forms.patch_from(kFrame), nullptr);
}

}  // namespace
}  // namespace velmor::update
