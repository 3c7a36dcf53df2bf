#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_client.h"
#include "update/release/release_signature.h"
#include "update/release/release_stamp.h"

namespace velmor::update {

// A detached signature is four short lines; minisign caps its trusted comment at 8 KiB.
inline constexpr std::size_t kMostSignatureBytes = 16 << 10;

// Why the signature served beside a document did not vouch for it.
struct SignatureFailure {
    enum class Kind {
        not_fetched,  // the request or its read failed: `text` is the client's
        not_served,   // the answer's status is outside 200 to 299: `text` is "<status> <phrase>"
        refused,      // the check failed: `text` starts with "versão recusada: "
    };
    Kind kind;
    std::string text;
};

// The exact bytes of `document` against the signature at `signature_url`, fetched with `client`
// and read up to kMostSignatureBytes from an answer with a status of 200 to 299 only. Checked
// before the document is parsed: only the operator's bytes reach the JSON reader.
[[nodiscard]] Result<ReleaseStamp, SignatureFailure> verify_signed_document(
    net::HttpClient& client, std::string_view signature_url, std::string_view document,
    const ReleaseTrust& trust);

}  // namespace velmor::update
