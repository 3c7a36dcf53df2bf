#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/minisign.h"
#include "base/result.h"

namespace velmor::publisher {

// Asked for the password of an encrypted key, only when the key is encrypted.
using PasswordSource = std::function<Result<std::string>()>;

// A minisign secret key, held in memory libsodium guards (locked, never swapped, zeroed when
// freed). Both kinds minisign makes are read: unencrypted (`minisign -G -W`) and encrypted with a
// password through scrypt (the default).
class SigningKey {
public:
    [[nodiscard]] static Result<SigningKey> read(const std::filesystem::path& file,
                                                 const PasswordSource& password);

    [[nodiscard]] const minisign::PublicKey& public_key() const { return m_public; }

    // A prehashed ("ED") signature of `message` with `trusted_comment`, checked against the
    // public key before it is returned.
    [[nodiscard]] Result<minisign::Signature> sign(std::string_view message,
                                                   std::string trusted_comment,
                                                   std::string untrusted_comment) const;

private:
    struct SecretBytes;
    SigningKey(std::shared_ptr<SecretBytes> secret, minisign::PublicKey key);
    std::shared_ptr<SecretBytes> m_secret;
    minisign::PublicKey m_public;
};

}  // namespace velmor::publisher
