#include "base/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace velmor {
namespace {

TEST(WorkerThreads, RunPartsRunsEveryPartOnceAndReturnsWhenAllHaveEnded) {
    for (const std::size_t count : {0u, 1u, 2u, 7u, 64u}) {
        std::vector<std::atomic<int>> runs(count);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        WorkerThreads::run_parts(count, [&](std::size_t part) {
            runs[part]++;
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        for (std::size_t part = 0; part < count; ++part)
            EXPECT_EQ(runs[part].load(), 1) << "part " << part << " of " << count;
        EXPECT_LE(threads.size(), count);
    }
}

TEST(WorkerThreads, ASinglePartRunsOnTheCallersThread) {
    std::thread::id ran_on;
    WorkerThreads::run_parts(1, [&](std::size_t) { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(WorkerThreads, TheOwnerGoingStopsAndJoinsItsThreads) {
    std::atomic<int> ended = 0;
    std::size_t started = 0;
    {
        WorkerThreads threads;
        started = threads.start(3, [&](const std::stop_token& stop) {
            while (!stop.stop_requested())
                std::this_thread::yield();
            ended++;
        });
        EXPECT_EQ(threads.size(), started);
    }
    EXPECT_EQ(started, 3u);
    EXPECT_EQ(ended.load(), 3);
}

}  // namespace
}  // namespace velmor
