#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmor {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 (FIPS 180-4) from the system's cryptography: OpenSSL's EVP interface on
// Linux, CNG on Windows; both use the CPU's SHA instructions where there are any.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::span<const std::byte> data);
    void update(std::string_view data);
    // Ends the digest; the object must not be updated afterwards unless restarted.
    [[nodiscard]] Sha256Digest finish();
    // Starts a new digest after finish(), keeping what the system set up: cheaper than a new
    // object for many short inputs in a row.
    void restart();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// 64 lower-case hexadecimal digits.
std::string to_hex(const Sha256Digest& digest);
std::string sha256_hex(std::string_view data);

}  // namespace velmor
