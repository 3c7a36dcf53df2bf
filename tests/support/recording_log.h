#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace velmor::test {

// Keeps every entry, from whichever thread writes it.
class RecordingLog final : public Log {
public:
    void write(std::string_view entry) noexcept override {
        const std::lock_guard lock(m_mutex);
        m_entries.emplace_back(entry);
    }
    std::vector<std::string> entries() const {
        const std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

}  // namespace velmor::test
