/*
 * Reads, writes and checks minisign public keys and signatures with libsodium. The readers split
 * the text into lines and decode the base64 into a fixed layout of algorithm, key id and key or
 * signature bytes; the writers build the same layout the other way round. Reading proves nothing
 * about who signed: that takes signs_message for the content and signs_trusted_comment for the
 * comment, and both refuse a key whose id differs before they verify.
 */
#include "base/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <vector>

namespace velmor::minisign {

namespace {

// The case matters: a public key is marked "Ed" even when its signatures are marked "ED", so this
// equals the legacy signature mark without meaning the same.
constexpr std::string_view kPublicKeyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::string_view kLegacyAlgorithm = "Ed";

// Lines without their end ("\n", and a "\r" before it as minisign also drops); a last line end
// adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into `text`, which must outlive them. "a\r\n\nb" gives "a", an empty
    // line and "b"; an empty text gives no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// libsodium must be set up once per process before its functions are used; later calls are
// cheap and it is safe from any thread.
bool sodium_ready() {
    // sodium_init returns 0 the first time, 1 when already set up and -1 on failure.
    return sodium_init() >= 0;
}

bool verify(const PublicKey& key, const Ed25519Signature& signature, const unsigned char* message,
            std::size_t size) {
    // A libsodium that cannot start counts as a signature that does not match.
    return sodium_ready() &&
           crypto_sign_verify_detached(signature.data(), message, size, key.key.data()) == 0;
}

}  // namespace

std::string to_base64(const unsigned char* data, std::size_t size) {
    // The encoded length includes the terminating NUL: 42 bytes ask for 57, of which 56 characters
    // stay.
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

bool from_base64(std::string_view text, unsigned char* out, std::size_t size) {
    std::size_t decoded = 0;
    const char* end = nullptr;
    // The call itself fails on more than `size` bytes or wrong padding, `decoded` catches too few
    // bytes, and `end` catches characters left over where decoding stopped. On false, `out` may be
    // partly written.
    return sodium_base642bin(out, size, text.data(), text.size(), nullptr, &decoded, &end,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           decoded == size && end == text.data() + text.size();
}

Result<PublicKey> read_public_key(std::string_view text) {
    const auto lines = lines_of(text);
    std::string_view line;
    // A lone line is taken as the base64 itself; of two, the first has to be the untrusted
    // comment.
    if (lines.size() == 1) {
        line = lines[0];
    } else if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) {
        line = lines[1];
    } else {
        return fail("chave pública ilegível");
    }
    // Algorithm, key id and key: 42 bytes, so 56 base64 characters without padding.
    std::array<unsigned char, 2 + 8 + 32> raw{};
    if (!from_base64(line, raw.data(), raw.size())) return fail("chave pública ilegível");
    if (std::string_view(reinterpret_cast<const char*>(raw.data()), 2) != kPublicKeyAlgorithm) {
        return fail("chave pública de algoritmo desconhecido");
    }
    PublicKey key;
    std::copy(raw.begin() + 2, raw.begin() + 10, key.id.begin());
    std::copy(raw.begin() + 10, raw.end(), key.key.begin());
    return key;
}

std::string to_text(const PublicKey& key) {
    std::array<unsigned char, 2 + 8 + 32> raw{};
    std::copy(kPublicKeyAlgorithm.begin(), kPublicKeyAlgorithm.end(), raw.begin());
    std::copy(key.id.begin(), key.id.end(), raw.begin() + 2);
    std::copy(key.key.begin(), key.key.end(), raw.begin() + 10);
    return to_base64(raw.data(), raw.size());
}

Result<Signature> read_signature(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 4) return fail("ilegível (são 4 linhas)");
    if (!lines[0].starts_with(kUntrustedPrefix)) return fail("ilegível (comentário não confiável)");
    if (!lines[2].starts_with(kTrustedPrefix)) return fail("ilegível (comentário confiável)");

    // Algorithm, key id and signature: 74 bytes, so 100 base64 characters, the last one "=".
    std::array<unsigned char, 2 + 8 + 64> raw{};
    if (!from_base64(lines[1], raw.data(), raw.size())) return fail("ilegível (assinatura)");
    const std::string_view algorithm(reinterpret_cast<const char*>(raw.data()), 2);
    // Checked apart from the other unknown algorithms so that the message can say how to sign
    // instead.
    if (algorithm == kLegacyAlgorithm) {
        return fail("em formato não suportado (assine sem -l: Ed25519 sobre BLAKE2b)");
    }
    if (algorithm != kPrehashedAlgorithm) return fail("em formato não suportado");

    Signature signature;
    signature.untrusted_comment = std::string(lines[0].substr(kUntrustedPrefix.size()));
    std::copy(raw.begin() + 2, raw.begin() + 10, signature.key_id.begin());
    std::copy(raw.begin() + 10, raw.end(), signature.signature.begin());
    // Kept byte for byte, without prefix and line end, because these are the bytes the global
    // signature covers.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    if (!from_base64(lines[3], signature.global_signature.data(),
                     signature.global_signature.size())) {
        return fail("ilegível (assinatura do comentário confiável)");
    }
    return signature;
}

// Neither comment may contain a line break: read_signature would then find more than four lines
// and refuse the text.
std::string to_text(const Signature& signature) {
    std::array<unsigned char, 2 + 8 + 64> raw{};
    std::copy(kPrehashedAlgorithm.begin(), kPrehashedAlgorithm.end(), raw.begin());
    std::copy(signature.key_id.begin(), signature.key_id.end(), raw.begin() + 2);
    std::copy(signature.signature.begin(), signature.signature.end(), raw.begin() + 10);
    return std::string(kUntrustedPrefix) + signature.untrusted_comment + "\n" +
           to_base64(raw.data(), raw.size()) + "\n" + std::string(kTrustedPrefix) +
           signature.trusted_comment + "\n" +
           to_base64(signature.global_signature.data(), signature.global_signature.size()) + "\n";
}

std::string key_id_text(const KeyId& id) {
    // minisign prints the id as a little-endian 64-bit number.
    std::string text;
    // Last byte first: the id bytes 01 02 03 04 05 06 07 08 print as "0807060504030201".
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", *byte);
        text += digits;
    }
    return text;
}

std::array<unsigned char, 64> prehash(std::string_view message) {
    std::array<unsigned char, 64> digest{};
    // No key, and the full 64 bytes: BLAKE2b mixes the digest length into the hash, so a shorter
    // digest would not be a prefix of this one.
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    return digest;
}

bool signs_message(const PublicKey& key, std::string_view message, const Signature& signature) {
    // The id only tells which key to try. It is not proof, since anyone can write it into a file;
    // the verification below decides.
    if (key.id != signature.key_id) return false;
    const auto digest = prehash(message);
    return verify(key, signature.signature, digest.data(), digest.size());
}

std::string global_message(const Ed25519Signature& signature, std::string_view trusted_comment) {
    // The size is passed because the signature is raw bytes and may contain a NUL, where a plain C
    // string would end.
    std::string message(reinterpret_cast<const char*>(signature.data()), signature.size());
    message += trusted_comment;
    return message;
}

// Says nothing about the message: it ties the comment to the signature bytes, and signs_message
// ties those to the message.
bool signs_trusted_comment(const PublicKey& key, const Signature& signature) {
    if (key.id != signature.key_id) return false;
    const std::string message = global_message(signature.signature, signature.trusted_comment);
    return verify(key, signature.global_signature,
                  reinterpret_cast<const unsigned char*>(message.data()), message.size());
}

}  // namespace velmor::minisign
