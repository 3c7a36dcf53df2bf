/*
 * Counts bytes against a shared limit without a lock: shares draw on their budget's atomic
 * counter, and each keeps its own tally so that it returns no more than it drew.
 */
#include "base/memory_budget.h"

#include <algorithm>
#include <utility>

namespace velmor {

bool MemoryBudget::take(std::size_t bytes) {
    std::size_t used = m_in_use.load();
    do {
        // With a size of 100 and 70 in use, 31 is refused; a failed exchange reloads `used` for
        // another check.
        if (bytes > m_size - used) return false;
    } while (!m_in_use.compare_exchange_weak(used, used + bytes));
    return true;
}

void MemoryBudget::give_back(std::size_t bytes) {
    m_in_use.fetch_sub(bytes);
}

MemoryShare::MemoryShare(MemoryShare&& other) noexcept
    : m_budget(std::move(other.m_budget)), m_held(std::exchange(other.m_held, 0)) {}

MemoryShare& MemoryShare::operator=(MemoryShare&& other) noexcept {
    if (this != &other) {
        // Must precede the next line, while m_budget is still the one drawn on.
        give_back(m_held);
        m_budget = std::move(other.m_budget);
        m_held = std::exchange(other.m_held, 0);
    }
    return *this;
}

bool MemoryShare::take(std::size_t bytes) {
    if (m_budget && !m_budget->take(bytes)) return false;
    m_held += bytes;
    return true;
}

void MemoryShare::give_back(std::size_t bytes) {
    bytes = std::min(bytes, m_held);
    if (m_budget) m_budget->give_back(bytes);
    m_held -= bytes;
}

}  // namespace velmor
