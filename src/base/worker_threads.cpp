#include "base/worker_threads.h"

#include <atomic>
#include <new>
#include <system_error>

namespace velmor {

WorkerThreads::~WorkerThreads() {
    request_stop();
    join();
}

std::size_t WorkerThreads::start(std::size_t count,
                                 const std::function<void(const std::stop_token&)>& work) {
    std::size_t started = 0;
    try {
        m_threads.reserve(m_threads.size() + count);
        for (; started < count; ++started)
            m_threads.emplace_back(work);
    } catch (const std::system_error&) {
        // The system has no thread to give now: the owner does the rest on its caller's thread.
    } catch (const std::bad_alloc&) {
    }
    return started;
}

void WorkerThreads::request_stop() {
    for (auto& thread : m_threads)
        thread.request_stop();
}

void WorkerThreads::join() {
    for (auto& thread : m_threads)
        if (thread.joinable()) thread.join();
    m_threads.clear();
}

void WorkerThreads::run_parts(std::size_t count, const std::function<void(std::size_t)>& part) {
    // Whoever is free takes the next part: the threads that started and the caller alike, so a
    // part no thread took still runs.
    std::atomic<std::size_t> next = 0;
    const auto take_parts = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            part(i);
    };
    {
        WorkerThreads threads;
        threads.start(count > 0 ? count - 1 : 0, [&](const std::stop_token&) { take_parts(); });
        take_parts();
    }
}

}  // namespace velmor
