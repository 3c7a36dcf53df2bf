#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/sha256.h"
#include "base/worker_threads.h"

namespace velmor {

// SHA-256 of a stream, computed on a thread of its own so that hashing overlaps producing the
// data (reading and writing a large file). Pieces are gathered into 1 MiB buffers; when four
// wait to be hashed, update() waits for the hashing thread. Used from one producer thread.
// Without a thread to be had, update() hashes on the producer's thread.
class ConcurrentSha256 {
public:
    ConcurrentSha256();
    ConcurrentSha256(const ConcurrentSha256&) = delete;
    ConcurrentSha256& operator=(const ConcurrentSha256&) = delete;

    void update(std::string_view data);
    // Waits for everything given to be hashed. The object must not be updated afterwards.
    [[nodiscard]] Sha256Digest finish();

private:
    static constexpr std::size_t kBufferLength = 1 << 20;
    static constexpr std::size_t kMaxWaiting = 4;

    void hand_over();
    void hash_buffers(const std::stop_token& stop);

    std::vector<char> m_filling;  // the producer's, until handed over
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::vector<char>> m_waiting;
    std::vector<std::vector<char>> m_spare;
    bool m_hashing = false;       // the hashing thread holds a buffer
    Sha256 m_digest;              // the hashing thread's until finish()
    bool m_hashing_here = false;  // no thread could be started: update() hashes itself
    WorkerThreads m_worker;       // last: stopped and joined before the state above goes
};

}  // namespace velmor
