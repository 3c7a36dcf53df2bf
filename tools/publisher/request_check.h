#pragma once

#include <string>

#include "base/result.h"
#include "publisher/publish_request.h"

namespace velmor::publisher {

// Why a version text would be a poor release name (the launcher compares it with the text it
// wrote to installed_version.txt and reads back trimmed); empty when it is fine.
[[nodiscard]] std::string version_problem(const std::string& version);

// Refuses, before anything is read or written, a request the launcher could not use: a poor
// version text, fewer kept manifests than players need, a launcher release or build the
// launcher would refuse, a stamp too long for the signature, an output inside the client tree.
[[nodiscard]] Result<void> check_request(const PublishRequest& request);

}  // namespace velmor::publisher
