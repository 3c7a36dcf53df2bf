#pragma once

#include <memory>

#include "base/memory_budget.h"
#include "net/bounded_json.h"
#include "net/http_client.h"

namespace velmor::app {

// The budget every JSON document the launcher reads draws on while it is read and kept: what one
// document alone may take (its text, then what it becomes), shared by all of them, so that the
// page's queries and the self-test reading a hostile server's answers at once take no more than
// one of them would.
[[nodiscard]] inline std::shared_ptr<MemoryBudget> make_json_memory_budget() {
    return std::make_shared<MemoryBudget>(net::kMaxJsonBody + net::kMaxJsonMemory);
}

}  // namespace velmor::app
