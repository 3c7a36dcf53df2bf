/*
 * Adds the text forms around the digest: characters are hashed as their raw bytes, and the result
 * is written as hexadecimal.
 */
#include "base/sha256.h"

namespace velmor {

void Sha256::update(std::string_view data) {
    update(std::as_bytes(std::span(data)));
}

std::string to_hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        // High half first: the byte 0x3f becomes "3f", and 0x05 keeps its zero as "05".
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0f]);
    }
    return hex;
}

std::string sha256_hex(std::string_view data) {
    Sha256 digest;
    digest.update(data);
    return to_hex(digest.finish());
}

}  // namespace velmor
