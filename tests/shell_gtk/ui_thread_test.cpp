#include "shell/gtk/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmor::shell::gtk {
namespace {

// Runs what is pending on the default context here, on the test's (UI) thread.
void run_pending_ui_work() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(UiHandOff, WorkPostedWhileNoLoopRunsWaitsForTheUiThread) {
    // No loop owns the default context here, as before the shell starts its loop and after it
    // ends: the work must still not run on the worker that posts it.
    const std::thread::id ui = std::this_thread::get_id();
    std::vector<std::thread::id> ran_on;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            post_to_ui([&, i] {
                ran_on.push_back(std::this_thread::get_id());
                order.push_back(i);
            });
        }
    });
    worker.join();
    EXPECT_TRUE(ran_on.empty());

    run_pending_ui_work();
    EXPECT_EQ(ran_on, (std::vector<std::thread::id>{ui, ui, ui}));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(UiHandOff, WorkPostedFromTheUiThreadIsQueuedToo) {
    bool ran = false;
    post_to_ui([&] { ran = true; });
    EXPECT_FALSE(ran);
    run_pending_ui_work();
    EXPECT_TRUE(ran);
}

TEST(UiHandOff, AThrowingPieceOfWorkDoesNotStopTheNext) {
    bool ran = false;
    post_to_ui([] { throw 7; });
    post_to_ui([&] { ran = true; });
    run_pending_ui_work();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velmor::shell::gtk
