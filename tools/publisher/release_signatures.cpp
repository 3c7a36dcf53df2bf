/*
 * Builds the stamps of a release and signs its manifest and launcher record with the same key.
 * Each stamp becomes the trusted comment of its signature, so fits_trusted_comment() has to
 * measure the same text that sign_release() passes to the key.
 */
#include "publisher/release_signatures.h"

#include <string_view>
#include <utility>

namespace velmor::publisher {

namespace {

constexpr std::string_view kUntrustedComment = "signature from velmor-publish secret key";

}  // namespace

// Reads the signing without testing for it, so callers make sure that it is set.
update::ReleaseStamp manifest_stamp(const PublishRequest& request) {
    return {.version = request.version,
            .serial = request.signing->serial,
            .expires = request.signing->expires};
}

// Needs both the launcher and the signing to be set.
update::ReleaseStamp record_stamp(const PublishRequest& request) {
    return {.version = request.launcher->version,
            .serial = request.signing->serial,
            .expires = request.signing->expires};
}

// minisign reads the comment line into a buffer of this size, line end and NUL included.
bool fits_trusted_comment(const update::ReleaseStamp& stamp) {
    return minisign::kTrustedPrefix.size() + update::trusted_comment_text(stamp).size() + 2 <=
           minisign::kMaxTrustedCommentLine;
}

Result<ReleaseSignatures> sign_release(const PublishRequest& request,
                                       const std::string& manifest_text,
                                       const std::optional<std::string>& record_text) {
    ReleaseSignatures signatures;
    // An unsigned release is a success with both signatures empty, not a failure.
    if (!request.signing) return signatures;
    auto manifest = request.signing->key.sign(manifest_text,
                                              update::trusted_comment_text(manifest_stamp(request)),
                                              std::string(kUntrustedComment));
    if (!manifest) return fail(manifest.error());
    signatures.manifest = std::move(manifest.value());
    // A record text may only come with a request that has a launcher, because record_stamp() reads
    // its version. If this second signing fails, the manifest's signature is dropped too.
    if (record_text) {
        auto record = request.signing->key.sign(*record_text,
                                                update::trusted_comment_text(record_stamp(request)),
                                                std::string(kUntrustedComment));
        if (!record) return fail(record.error());
        signatures.record = std::move(record.value());
    }
    return signatures;
}

}  // namespace velmor::publisher
