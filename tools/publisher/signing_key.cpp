/*
 * Loads a minisign secret key into guarded memory and signs messages with it. read() decodes the
 * base64 line straight into the guarded buffer, decrypts the tail in place when the file names
 * scrypt, then copies out the key id and public key. sign() reads the secret from that same buffer
 * and verifies both signatures it made before returning them. Copies of a SigningKey share one
 * buffer, which is freed with the last of them.
 */
#include "publisher/signing_key.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/regular_file.h"

namespace velmor::publisher {

namespace {

// The secret key's fields, in file order (minisign's layout).
constexpr std::size_t kAlgorithm = 0;          // "Ed"
constexpr std::size_t kKdfAlgorithm = 2;       // "Sc" (scrypt) or two zero bytes
constexpr std::size_t kChecksumAlgorithm = 4;  // "B2" (BLAKE2b)
constexpr std::size_t kSalt = 6;
constexpr std::size_t kOpsLimit = 38;
constexpr std::size_t kMemLimit = 46;
constexpr std::size_t kKeyId = 54;  // key id, secret key and checksum, encrypted together
constexpr std::size_t kSecret = 62;
constexpr std::size_t kChecksum = 126;
constexpr std::size_t kFileBytes = 158;
// 158 - 54 = 104 bytes: an 8-byte key id, a 64-byte secret key and a 32-byte checksum.
constexpr std::size_t kEncryptedBytes = kFileBytes - kKeyId;

// Starts at the last byte, the most significant, so the result does not depend on the host's byte
// order: 00 01 followed by six zero bytes gives 256.
std::uint64_t load_le64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// Compares exactly text.size() bytes, so a text holding zero bytes needs an explicit length; built
// from a plain literal it would be empty and match everything.
bool field_is(const unsigned char* bytes, std::size_t at, std::string_view text) {
    return std::memcmp(bytes + at, text.data(), text.size()) == 0;
}

}  // namespace

// The decoded key file in guarded memory.
struct SigningKey::SecretBytes {
    // sodium_malloc returns null on failure, so read() tests the pointer before decoding into it;
    // sodium_free accepts null.
    unsigned char* bytes = static_cast<unsigned char*>(sodium_malloc(kFileBytes));
    SecretBytes() = default;
    ~SecretBytes() { sodium_free(bytes); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
};

SigningKey::SigningKey(std::shared_ptr<SecretBytes> secret, minisign::PublicKey key)
    : m_secret(std::move(secret)), m_public(key) {}

Result<SigningKey> SigningKey::read(const std::filesystem::path& file,
                                    const PasswordSource& password) {
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure and read() can be called repeatedly.
    if (sodium_init() < 0) return fail("libsodium could not start");
    const std::string name = "secret key " + file.string();
    auto content = read_regular_file(file);
    if (!content) return fail(name + ": " + content.error());
    if (!content.value()) return fail(name + ": no such file");
    std::string text = std::move(*content.value());

    auto secret = std::make_shared<SecretBytes>();
    if (secret->bytes == nullptr) return fail("out of guarded memory");
    // Line 1: "untrusted comment: ...", line 2: the key in base64.
    const auto first_end = text.find('\n');
    // A file without a line break gives an empty key line. Anything after the second line is
    // ignored.
    std::string_view line = first_end == std::string::npos
                                ? std::string_view()
                                : std::string_view(text).substr(first_end + 1);
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool decoded = text.starts_with(minisign::kUntrustedPrefix) &&
                         minisign::from_base64(line, secret->bytes, kFileBytes);
    // The text still holds the key in base64, so it is wiped before the result is looked at, on
    // success and failure alike.
    sodium_memzero(text.data(), text.size());
    if (!decoded) return fail(name + ": not a minisign secret key");
    unsigned char* bytes = secret->bytes;
    if (!field_is(bytes, kAlgorithm, "Ed") || !field_is(bytes, kChecksumAlgorithm, "B2")) {
        return fail(name + ": unsupported signature or checksum algorithm");
    }

    if (field_is(bytes, kKdfAlgorithm, "Sc")) {
        auto entered = password();
        if (!entered) return fail(name + ": " + entered.error());
        std::string& pass = entered.value();
        std::array<unsigned char, kEncryptedBytes> stream{};
        // Salt and both cost limits come from the file, so the same password yields the same
        // 104-byte stream the key was encrypted with.
        const int derived = crypto_pwhash_scryptsalsa208sha256(
            stream.data(), stream.size(), pass.data(), pass.size(), bytes + kSalt,
            load_le64(bytes + kOpsLimit), static_cast<std::size_t>(load_le64(bytes + kMemLimit)));
        sodium_memzero(pass.data(), pass.size());
        if (derived != 0) return fail(name + ": the key derivation ran out of memory");
        // XOR with the stream decrypts in place, so the plain key exists only in the guarded
        // buffer.
        for (std::size_t i = 0; i < kEncryptedBytes; ++i)
            bytes[kKeyId + i] ^= stream[i];
        sodium_memzero(stream.data(), stream.size());

        // The checksum tells a wrong password from a right one.
        std::array<unsigned char, 32> checksum{};
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, checksum.size());
        // Covers the algorithm, key id and secret key, 2 + 8 + 64 = 74 bytes, and must run after
        // the XOR because the id, the key and the stored checksum are all encrypted.
        crypto_generichash_update(&state, bytes + kAlgorithm, 2);
        crypto_generichash_update(&state, bytes + kKeyId, kSecret - kKeyId);
        crypto_generichash_update(&state, bytes + kSecret, kChecksum - kSecret);
        crypto_generichash_final(&state, checksum.data(), checksum.size());
        if (sodium_memcmp(checksum.data(), bytes + kChecksum, checksum.size()) != 0) {
            return fail(name + ": wrong password");
        }
    } else if (!field_is(bytes, kKdfAlgorithm, std::string_view("\0\0", 2))) {
        return fail(name + ": unsupported key derivation");
    }

    // Needs the decrypted bytes, so it follows both key derivation branches. libsodium copies the
    // public key out of the secret key's second half rather than recomputing it, which is why
    // sign() can still find a mismatch.
    minisign::PublicKey key;
    std::copy(bytes + kKeyId, bytes + kSecret, key.id.begin());
    crypto_sign_ed25519_sk_to_pk(key.key.data(), bytes + kSecret);
    return SigningKey(std::move(secret), key);
}

Result<minisign::Signature> SigningKey::sign(std::string_view message, std::string trusted_comment,
                                             std::string untrusted_comment) const {
    const unsigned char* secret = m_secret->bytes + kSecret;
    minisign::Signature signature;
    signature.untrusted_comment = std::move(untrusted_comment);
    signature.key_id = m_public.id;
    // The signature covers the digest of the message, not the message itself.
    const auto digest = minisign::prehash(message);
    crypto_sign_detached(signature.signature.data(), nullptr, digest.data(), digest.size(), secret);
    signature.trusted_comment = std::move(trusted_comment);
    // The second signature binds the trusted comment to the first one, so both must already be in
    // place here.
    const std::string global =
        minisign::global_message(signature.signature, signature.trusted_comment);
    crypto_sign_detached(signature.global_signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                         secret);
    // A damaged key file signs with a key that is not the one it names.
    if (!minisign::signs_message(m_public, message, signature) ||
        !minisign::signs_trusted_comment(m_public, signature)) {
        return fail("the secret key does not match its own public key");
    }
    return signature;
}

}  // namespace velmor::publisher
