#include "shell/worker_pool.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace velmor::shell {
namespace {

TEST(WorkerPool, AThrowingTaskIsReportedAndItsThreadRunsTheNextTask) {
    bool next_task_ran = false;
    testing::internal::CaptureStderr();
    {
        WorkerPool pool(1);
        pool.post([] { throw std::runtime_error("disk on fire"); });
        pool.post([] { throw 42; });
        pool.post([&] { next_task_ran = true; });
    }
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(next_task_ran);
    EXPECT_EQ(reported,
              "velmor-launcher: a background task failed: disk on fire\n"
              "velmor-launcher: a background task failed: unknown exception\n");
}

}  // namespace
}  // namespace velmor::shell
