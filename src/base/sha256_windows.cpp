#include <windows.h>

#include "base/sha256.h"
// After windows.h, which it needs.
#include <bcrypt.h>

#include <stdexcept>

namespace velmor {

namespace {

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

// CNG's reusable SHA-256 algorithm handle, opened by each digest: opening it is cheap next to
// hashing a file, and the digest then owns everything it uses.
struct Sha256::Impl {
    Impl() {
        if (!succeeded(
                ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
            !succeeded(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
            close();
            throw std::runtime_error("sha256: digest unavailable");
        }
    }
    ~Impl() { close(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void close() {
        if (hash != nullptr) ::BCryptDestroyHash(hash);
        if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
        hash = nullptr;
        algorithm = nullptr;
    }

    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> data) {
    // BCryptHashData takes at most 4 GiB a call.
    constexpr std::size_t kMaxPiece = 1u << 30;
    while (!data.empty()) {
        const std::size_t piece = std::min(data.size(), kMaxPiece);
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(data.data()));
        ::BCryptHashData(m_impl->hash, bytes, static_cast<ULONG>(piece), 0);
        data = data.subspan(piece);
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    ::BCryptFinishHash(m_impl->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

void Sha256::restart() {
    // A finished hash object cannot take more data: a new one from the same algorithm handle.
    ::BCryptDestroyHash(m_impl->hash);
    m_impl->hash = nullptr;
    if (!succeeded(::BCryptCreateHash(m_impl->algorithm, &m_impl->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("sha256: digest unavailable");
}

}  // namespace velmor
