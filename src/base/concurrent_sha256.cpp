#include "base/concurrent_sha256.h"

#include <algorithm>

namespace velmor {

ConcurrentSha256::ConcurrentSha256() {
    m_hashing_here =
        m_worker.start(1, [this](const std::stop_token& stop) { hash_buffers(stop); }) == 0;
    if (!m_hashing_here) m_filling.reserve(kBufferLength);
}

void ConcurrentSha256::update(std::string_view data) {
    if (m_hashing_here) {
        m_digest.update(data);
        return;
    }
    while (!data.empty()) {
        const std::size_t taken = std::min(data.size(), kBufferLength - m_filling.size());
        m_filling.insert(m_filling.end(), data.begin(), data.begin() + static_cast<long>(taken));
        data.remove_prefix(taken);
        if (m_filling.size() == kBufferLength) hand_over();
    }
}

void ConcurrentSha256::hand_over() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting.size() < kMaxWaiting; });
    m_waiting.push_back(std::move(m_filling));
    if (m_spare.empty()) {
        m_filling = {};
        m_filling.reserve(kBufferLength);
    } else {
        m_filling = std::move(m_spare.back());
        m_spare.pop_back();
    }
    m_changed.notify_all();
}

void ConcurrentSha256::hash_buffers(const std::stop_token& stop) {
    std::unique_lock lock(m_mutex);
    while (true) {
        if (!m_changed.wait(lock, stop, [&] { return !m_waiting.empty(); })) return;
        std::vector<char> buffer = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_hashing = true;
        lock.unlock();
        m_digest.update(std::string_view(buffer.data(), buffer.size()));
        buffer.clear();
        lock.lock();
        m_spare.push_back(std::move(buffer));
        m_hashing = false;
        m_changed.notify_all();
    }
}

Sha256Digest ConcurrentSha256::finish() {
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_waiting.empty() && !m_hashing; });
    }
    // The hashing thread is idle and gets nothing more: the digest is the producer's now.
    m_digest.update(std::string_view(m_filling.data(), m_filling.size()));
    m_filling.clear();
    return m_digest.finish();
}

}  // namespace velmor
