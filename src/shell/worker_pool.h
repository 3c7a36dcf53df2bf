#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "base/worker_threads.h"

namespace velmor::shell {

// A fixed set of threads running detached tasks in the order they were posted. Tasks block their
// thread while they wait for the network, so the size bounds how many run at once. Without any
// thread to be had, post() runs each task itself.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    // Runs what is still queued, then joins. The launcher itself never gets here: it ends the
    // process without waiting for its tasks.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Callable from any thread; never waits for the task while the pool has a thread. A task
    // that throws is reported on the standard error stream and its thread goes on with the next
    // one.
    void post(std::function<void()> task);

private:
    void run();
    static void run_task(const std::function<void()>& task);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    WorkerThreads m_threads;  // last: joined before the queue goes
};

}  // namespace velmor::shell
