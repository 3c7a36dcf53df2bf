#pragma once

#include <memory>

#include "base/log.h"
#include "base/memory_budget.h"

namespace velmor {

// What the process lends every operation, made by the entry point: where they record what they
// did, and the memory JSON documents share. Null members: nowhere, and each document bounded on
// its own only.
struct ProcessServices {
    // Where the operations record what they did, the HTTP client's failures with their
    // diagnostic text included; null: nowhere. The entry point opens it.
    LogPtr log = nullptr;
    // What every JSON document the operations read draws on together while it is read and while
    // it is kept, so that several read at once stay within what one may take; null: each is
    // bounded on its own only. The entry point makes it.
    std::shared_ptr<MemoryBudget> json_memory = nullptr;
};

}  // namespace velmor
