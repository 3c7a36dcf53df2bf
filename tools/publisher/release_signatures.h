#pragma once

#include <optional>
#include <string>

#include "base/minisign.h"
#include "base/result.h"
#include "publisher/publish_request.h"
#include "update/release/release_stamp.h"

namespace velmor::publisher {

// The stamp of a signed release's manifest.
[[nodiscard]] update::ReleaseStamp manifest_stamp(const PublishRequest& request);

// The launcher record is signed in the same run as the manifest, so it shares its serial and
// expiry; its version is the launcher's.
[[nodiscard]] update::ReleaseStamp record_stamp(const PublishRequest& request);

// Whether minisign can read the stamp's trusted comment back.
[[nodiscard]] bool fits_trusted_comment(const update::ReleaseStamp& stamp);

struct ReleaseSignatures {
    std::optional<minisign::Signature> manifest;
    std::optional<minisign::Signature> record;  // when there is a launcher record
};

// The signatures of the manifest and of the launcher record, none without the request's signing.
[[nodiscard]] Result<ReleaseSignatures> sign_release(const PublishRequest& request,
                                                     const std::string& manifest_text,
                                                     const std::optional<std::string>& record_text);

}  // namespace velmor::publisher
