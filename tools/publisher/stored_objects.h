#pragma once

#include <cstddef>
#include <vector>

#include "base/result.h"
#include "publisher/object_store.h"
#include "publisher/staged_files.h"

namespace velmor::publisher {

struct StoredObjects {
    std::size_t written = 0;
    std::size_t reused = 0;
};

// Every object is looked up before the first is written, so one that holds other bytes stops the
// release with nothing in place. The folder's flush comes before anything that names them.
[[nodiscard]] Result<StoredObjects> store_objects(const ObjectStore& store,
                                                  const std::vector<const StagedPiece*>& pieces);

}  // namespace velmor::publisher
