#pragma once

// What every backend's UI queue must do, as one table of tests each backend runs on its own loop.
// A backend instantiates the suite with a type that names its queue and runs its loop:
//
//   struct Loop {
//       using Queue = ...;          // the backend's UiQueue, made on the test's (UI) thread
//       static void run_pending();  // runs what is queued now, without waiting
//       static void run_next();     // waits for the next piece of work and runs it
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, UiQueueContract, Loop);

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/ui_queue.h"

namespace velmor::shell {

template <class Loop>
class UiQueueContract : public testing::Test {
protected:
    typename Loop::Queue m_queue;
};

TYPED_TEST_SUITE_P(UiQueueContract);

TYPED_TEST_P(UiQueueContract, WorkPostedFromAWorkerWaitsForTheUiThreadInOrder) {
    // No loop runs here while the worker posts, as before the shell starts its loop and after it
    // ends: the work must still not run on the worker that posts it.
    const std::thread::id ui = std::this_thread::get_id();
    std::vector<std::thread::id> ran_on;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            this->m_queue.post([&, i] {
                ran_on.push_back(std::this_thread::get_id());
                order.push_back(i);
            });
        }
    });
    worker.join();
    EXPECT_TRUE(ran_on.empty());

    TypeParam::run_pending();
    EXPECT_EQ(ran_on, (std::vector<std::thread::id>{ui, ui, ui}));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TYPED_TEST_P(UiQueueContract, WorkPostedFromTheUiThreadIsQueuedToo) {
    bool ran = false;
    this->m_queue.post([&] { ran = true; });
    EXPECT_FALSE(ran);
    TypeParam::run_pending();
    EXPECT_TRUE(ran);
}

TYPED_TEST_P(UiQueueContract, AThrowingPieceOfWorkDoesNotStopTheNext) {
    bool ran = false;
    this->m_queue.post([] { throw 7; });
    this->m_queue.post([&] { ran = true; });
    TypeParam::run_pending();
    EXPECT_TRUE(ran);
}

// A worker waiting for the UI thread gets the result, or the exception, of work run there, or a
// result the work hands over later; a second result handed over is dropped.
TYPED_TEST_P(UiQueueContract, RunAndWaitGivesTheWorkerWhatTheUiThreadMade) {
    const std::thread::id ui = std::this_thread::get_id();
    struct Case {
        const char* what;
        std::function<void(std::function<void(int)>)> work;
        int expected;  // -1: the exception
    };
    std::function<void(int)> later;
    std::thread::id ran_on;
    const std::vector<Case> cases = {
        {"returned",
         [&](const auto& done) {
             ran_on = std::this_thread::get_id();
             done(41);
         },
         41},
        {"thrown",
         [&](const auto&) {
             ran_on = std::this_thread::get_id();
             throw std::runtime_error("refused");
         },
         -1},
        {"handed over later",
         [&](const auto& done) {
             ran_on = std::this_thread::get_id();
             later = done;
         },
         42},
    };
    for (const Case& c : cases) {
        ran_on = {};
        later = nullptr;
        int got = 0;
        std::thread worker([&] {
            try {
                got = this->m_queue.template run_and_wait<int>(c.work);
            } catch (const std::runtime_error&) {
                got = -1;
            }
        });
        while (ran_on == std::thread::id())
            TypeParam::run_next();
        if (later) {
            later(42);
            later(43);
        }
        worker.join();
        EXPECT_EQ(ran_on, ui) << c.what;
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TYPED_TEST_P(UiQueueContract, RunAndWaitOfWorkWithAResultRunsOnTheUiThread) {
    const std::thread::id ui = std::this_thread::get_id();
    bool ran = false;
    std::thread::id got;
    std::thread worker([&] {
        got = this->m_queue.template run_and_wait<std::thread::id>([&] {
            ran = true;
            return std::this_thread::get_id();
        });
    });
    while (!ran)
        TypeParam::run_next();
    worker.join();
    EXPECT_EQ(got, ui);
}

REGISTER_TYPED_TEST_SUITE_P(UiQueueContract, WorkPostedFromAWorkerWaitsForTheUiThreadInOrder,
                            WorkPostedFromTheUiThreadIsQueuedToo,
                            AThrowingPieceOfWorkDoesNotStopTheNext,
                            RunAndWaitGivesTheWorkerWhatTheUiThreadMade,
                            RunAndWaitOfWorkWithAResultRunsOnTheUiThread);

}  // namespace velmor::shell
