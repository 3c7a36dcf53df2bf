#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace velmor {

// Bytes that every holder of a share draws on together, from any thread: whatever each is
// allowed on its own, what all of them hold at once stays within the budget's size.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t size) : m_size(size) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] std::size_t in_use() const { return m_in_use.load(); }

private:
    friend class MemoryShare;
    [[nodiscard]] bool take(std::size_t bytes);
    void give_back(std::size_t bytes);

    const std::size_t m_size;
    std::atomic<std::size_t> m_in_use{0};
};

// What one holder has drawn from a budget, given back when the share goes. A share of no budget
// allows anything.
class MemoryShare {
public:
    MemoryShare() = default;
    explicit MemoryShare(std::shared_ptr<MemoryBudget> budget) : m_budget(std::move(budget)) {}
    ~MemoryShare() { give_back(m_held); }
    MemoryShare(MemoryShare&& other) noexcept;
    MemoryShare& operator=(MemoryShare&& other) noexcept;
    MemoryShare(const MemoryShare&) = delete;
    MemoryShare& operator=(const MemoryShare&) = delete;

    // Draws `bytes` more; false, with nothing drawn, when the budget has not that much left.
    [[nodiscard]] bool take(std::size_t bytes);
    // Gives back `bytes` of what it holds (all of it at most), as the memory they stood for goes.
    void give_back(std::size_t bytes);
    [[nodiscard]] std::size_t held() const { return m_held; }

private:
    std::shared_ptr<MemoryBudget> m_budget;
    std::size_t m_held = 0;
};

}  // namespace velmor
