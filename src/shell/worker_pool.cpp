#include "shell/worker_pool.h"

#include <cstdio>
#include <exception>

namespace velmor::shell {

namespace {

void report_failure(const char* what) {
    std::fprintf(stderr, "velmor-launcher: a background task failed: %s\n", what);
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads) {
    m_threads.start(threads, [this](const std::stop_token&) { run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_threads.join();
}

void WorkerPool::post(std::function<void()> task) {
    if (m_threads.size() == 0) {
        run_task(task);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        run_task(task);
    }
}

void WorkerPool::run_task(const std::function<void()>& task) {
    // The backstop: a task's failure must neither end the process nor cost the pool a thread.
    try {
        task();
    } catch (const std::exception& error) {
        report_failure(error.what());
    } catch (...) {
        report_failure("unknown exception");
    }
}

}  // namespace velmor::shell
