#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

namespace velmor {

// The one way the launcher starts threads of its own. The rule for every owner: starting never
// throws; when the system gives fewer threads than asked (none, at worst), the work that no thread
// took runs on the caller's thread. The threads are asked to stop and joined when their owner
// goes, so an owner declares its WorkerThreads after the state they use.
class WorkerThreads {
public:
    WorkerThreads() = default;
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts up to `count` threads, each running `work` with the token that stop() and the
    // destructor trip. Returns how many started.
    std::size_t start(std::size_t count, const std::function<void(const std::stop_token&)>& work);

    // How many threads run or have run since the last join.
    [[nodiscard]] std::size_t size() const { return m_threads.size(); }

    // Trips every thread's stop token without waiting.
    void request_stop();
    // Waits for every thread to end.
    void join();

    // Runs part(0) … part(count - 1) on up to `count` threads, the caller's among them, and
    // returns when all have ended. Parts that no started thread takes run on the caller's.
    static void run_parts(std::size_t count, const std::function<void(std::size_t)>& part);

private:
    std::vector<std::jthread> m_threads;
};

}  // namespace velmor
