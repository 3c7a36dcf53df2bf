#pragma once

#include "publisher/publish_options.h"

namespace velmor::publisher {

inline constexpr int kPublished = 0;
inline constexpr int kRefused = 1;

// Publishes the release the options name: reads the signing key (its password from the
// environment or the terminal), writes the server's files and reports what it did on standard
// output, problems on standard error. Returns the exit status, kPublished or kRefused.
[[nodiscard]] int run_publish(const PublishOptions& options);

}  // namespace velmor::publisher
