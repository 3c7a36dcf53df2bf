#include "base/minisign.h"

#include <gtest/gtest.h>

namespace velmor::minisign {
namespace {

// A public key and a signature of "hi\n" made by the minisign tool (0.11) with that key.
constexpr std::string_view kPublicKey = "RWRnqgdsrSHhe8PL3ZWHCZ1a1x16f50bDBkV1rPvNZu79frsI8aBuQM1";
constexpr std::string_view kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RURnqgdsrSHhe6BWG9TIezsbdz+h+aW9efqYYgBZGyu0vlxWA7uLJW9LJ7GXM6WEnQdi+"
    "elU6govDOS8kHbChjHwwrKkEc8y6ww=\n"
    "trusted comment: abc\n"
    "VN/BmX+3zzXPp2tgkPKEAGzYAGyyXu2q/i53ShAG5/tgHEzMrEQjVw4ROPux+XvH0qcWBv5ZG9mTgTp9hoQaAw==\n";

TEST(Minisign, ReadsAndChecksWhatTheToolWrites) {
    auto key = read_public_key(kPublicKey);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key_id_text(key->id), "7BE121AD6C07AA67");
    EXPECT_EQ(to_text(key.value()), kPublicKey);
    auto from_file = read_public_key("untrusted comment: minisign public key 7BE121AD6C07AA67\n" +
                                     std::string(kPublicKey) + "\n");
    ASSERT_TRUE(from_file.ok());
    EXPECT_EQ(from_file->key, key->key);

    auto signature = read_signature(kSignature);
    ASSERT_TRUE(signature.ok()) << signature.error();
    EXPECT_EQ(signature->trusted_comment, "abc");
    EXPECT_EQ(to_text(signature.value()), kSignature);
    EXPECT_TRUE(signs_message(key.value(), "hi\n", signature.value()));
    EXPECT_FALSE(signs_message(key.value(), "hi\n\n", signature.value()));
    EXPECT_TRUE(signs_trusted_comment(key.value(), signature.value()));
    signature->trusted_comment = "abd";
    EXPECT_FALSE(signs_trusted_comment(key.value(), signature.value()));
}

TEST(Minisign, RefusesFilesThatAreNotOneSignature) {
    const std::string lines[] = {
        "untrusted comment: signature from minisign secret key",
        "RURnqgdsrSHhe6BWG9TIezsbdz+h+aW9efqYYgBZGyu0vlxWA7uLJW9LJ7GXM6WEnQdi+"
        "elU6govDOS8kHbChjHwwrKkEc8y6ww=",
        "trusted comment: abc",
        "VN/BmX+3zzXPp2tgkPKEAGzYAGyyXu2q/i53ShAG5/tgHEzMrEQjVw4ROPux+XvH0qcWBv5ZG9mTgTp9hoQaAw=="};
    const auto join = [](std::initializer_list<std::string> parts) {
        std::string text;
        for (const auto& part : parts)
            text += part + "\n";
        return text;
    };
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "ilegível (são 4 linhas)"},
        {join({lines[0], lines[1], lines[2]}), "ilegível (são 4 linhas)"},
        {join({lines[0], lines[1], lines[2], lines[3], ""}), "ilegível (são 4 linhas)"},
        {join({"comment: x", lines[1], lines[2], lines[3]}), "ilegível (comentário não confiável)"},
        {join({lines[0], lines[1], "comment: abc", lines[3]}), "ilegível (comentário confiável)"},
        {join({lines[0], lines[1].substr(1), lines[2], lines[3]}), "ilegível (assinatura)"},
        {join({lines[0], lines[1] + "AAAA", lines[2], lines[3]}), "ilegível (assinatura)"},
        {join({lines[0], lines[1], lines[2], lines[3].substr(0, 40)}),
         "ilegível (assinatura do comentário confiável)"},
        // The same signature marked as the legacy algorithm, which signs the file itself.
        {join({lines[0],
               "RWRnqgdsrSHhe6BWG9TIezsbdz+h+aW9efqYYgBZGyu0vlxWA7uLJW9LJ7GXM6WEnQdi+"
               "elU6govDOS8kHbChjHwwrKkEc8y6ww=",
               lines[2], lines[3]}),
         "em formato não suportado (assine sem -l: Ed25519 sobre BLAKE2b)"},
    };
    for (const auto& c : cases) {
        auto signature = read_signature(c.text);
        ASSERT_FALSE(signature.ok()) << c.text;
        EXPECT_EQ(signature.error(), c.error) << c.text;
    }
    EXPECT_FALSE(read_public_key("RWRnqgdsrSHhe8PL3ZWHCZ1a1x16f50bDBkV1rPvNZu79frsI8aBuQ").ok());
    EXPECT_FALSE(read_public_key(lines[1]).ok());
}

}  // namespace
}  // namespace velmor::minisign
