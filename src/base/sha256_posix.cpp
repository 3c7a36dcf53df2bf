/*
 * Computes SHA-256 with an OpenSSL EVP context that the object owns. The constructor makes it
 * ready for update; after finish, restart must come before more data.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "base/sha256.h"

namespace velmor {

struct Sha256::Impl {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free};
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {
    // The null check comes first, so the initialisation never gets a null context. On a throw
    // m_impl is already built and frees what it holds.
    if (!m_impl->context || EVP_DigestInit_ex(m_impl->context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("sha256: digest unavailable");
    }
}

// Defaulted here, where Impl is complete, as unique_ptr needs to delete it. A moved-from object
// holds no Impl and must not be updated or finished.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> data) {
    EVP_DigestUpdate(m_impl->context.get(), data.data(), data.size());
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_impl->context.get(), digest.data(), &length);
    return digest;
}

void Sha256::restart() {
    // A null type keeps the context's digest.
    if (EVP_DigestInit_ex(m_impl->context.get(), nullptr, nullptr) != 1) {
        throw std::runtime_error("sha256: digest unavailable");
    }
}

}  // namespace velmor
