#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"

// The minisign file formats (Ed25519 over a BLAKE2b-512 digest of the file, with a trusted comment
// signed again together with the signature), so that keys made with the minisign tool sign
// releases and `minisign -V` checks them.
namespace velmor::minisign {

inline constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
inline constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// minisign's own limit on a trusted comment, the prefix included.
inline constexpr std::size_t kMaxTrustedCommentLine = 8192;

using KeyId = std::array<unsigned char, 8>;
using Ed25519Signature = std::array<unsigned char, 64>;

struct PublicKey {
    KeyId id{};
    std::array<unsigned char, 32> key{};
};

// One detached signature file. Only the prehashed algorithm ("ED") is read: minisign writes it by
// default and its `-V` refuses the legacy one unless told otherwise.
struct Signature {
    std::string untrusted_comment;
    KeyId key_id{};
    Ed25519Signature signature{};
    std::string trusted_comment;
    Ed25519Signature global_signature{};
};

// A public key: the base64 line minisign prints ("RW…"), or a whole .pub file.
[[nodiscard]] Result<PublicKey> read_public_key(std::string_view text);

// The four lines of a .minisig file. Fails with "ilegível" or "formato não suportado".
[[nodiscard]] Result<Signature> read_signature(std::string_view text);

// The .minisig file's text.
[[nodiscard]] std::string to_text(const Signature& signature);

// The key id as minisign shows it: 16 upper-case hexadecimal digits.
[[nodiscard]] std::string key_id_text(const KeyId& id);

// The base64 line of a public key, as minisign prints it.
[[nodiscard]] std::string to_text(const PublicKey& key);

// BLAKE2b-512 of the message, the text the "ED" signature covers.
[[nodiscard]] std::array<unsigned char, 64> prehash(std::string_view message);

// The signature covers the message.
[[nodiscard]] bool signs_message(const PublicKey& key, std::string_view message,
                                 const Signature& signature);
// The global signature covers the signature followed by the trusted comment: the comment is
// the signer's too.
[[nodiscard]] bool signs_trusted_comment(const PublicKey& key, const Signature& signature);

// What the global signature covers: the signature's 64 bytes, then the trusted comment.
[[nodiscard]] std::string global_message(const Ed25519Signature& signature,
                                         std::string_view trusted_comment);

// base64 (the original alphabet, with padding) of bytes, and back; decoding fails unless the
// text is exactly `size` bytes' worth.
[[nodiscard]] std::string to_base64(const unsigned char* data, std::size_t size);
[[nodiscard]] bool from_base64(std::string_view text, unsigned char* out, std::size_t size);

}  // namespace velmor::minisign
