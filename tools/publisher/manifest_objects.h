#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmor::publisher {

// The objects a manifest names, as the SHA-256s of their bytes in lower case: every listed
// file's, its compressed form's and its patches', the bootstrap package's and every advertised
// block index's. A failure when the text is
// not such a manifest, since an object it needs could then go unnoticed.
[[nodiscard]] Result<std::set<std::string>> objects_named_by(std::string_view manifest);

}  // namespace velmor::publisher
