#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "update/release/release_stamp.h"

namespace velmor::update {

// What a manifest's signature is judged against.
struct ReleaseTrust {
    const std::vector<std::string>& public_keys;     // minisign public keys, base64 lines
    std::optional<std::uint64_t> accepted_serial{};  // nothing: none accepted yet
    std::int64_t now = 0;                            // seconds since 1970-01-01T00:00:00Z
    std::string_view document = "manifest";          // what the texts call the signed bytes
};

// Checks, in order: the signature file's form, a key of `trust` with the signature's key id,
// the signature over the manifest's exact bytes, the signature over the trusted comment, the
// comment's stamp, its expiry, and that its serial is not below the accepted one. Fails with a
// text that starts with "versão recusada: ".
[[nodiscard]] Result<ReleaseStamp> check_release_signature(std::string_view manifest,
                                                           std::string_view signature_file,
                                                           const ReleaseTrust& trust);

}  // namespace velmor::update
