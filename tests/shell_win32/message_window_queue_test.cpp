#include "shell/win32/message_window_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "shell/ui_queue_contract.h"

namespace velmor::shell::win32 {
namespace {

// Runs what is pending in this thread's message queue, on the test's (UI) thread.
void run_pending_ui_work() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&message);
}

// This thread's message queue, run here on the test's (UI) thread.
struct ThreadMessages {
    using Queue = MessageWindowQueue;
    static void run_pending() { run_pending_ui_work(); }
    static void run_next() {
        MSG message;
        if (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    }
};

// A modal loop (a dialog, a window being dragged) runs the UI thread's messages itself: work
// still arrives, which thread messages would not.
TEST(UiHandOffOnWindows, WorkRunsInsideAModalLoop) {
    const MessageWindowQueue queue;
    bool ran = false;
    std::thread worker([&] {
        queue.post([&] {
            ran = true;
            ::PostQuitMessage(0);
        });
    });
    worker.join();
    // What a modal loop does: GetMessage and DispatchMessage until it is told to stop.
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&message);
    EXPECT_TRUE(ran);
}

TEST(UiHandOffOnWindows, WorkLeftQueuedIsDroppedWithTheQueue) {
    auto owned = std::make_shared<int>(0);
    {
        const MessageWindowQueue queue;
        queue.post([owned] { ++*owned; });
    }
    run_pending_ui_work();
    EXPECT_EQ(*owned, 0);
    EXPECT_EQ(owned.use_count(), 1);
}

}  // namespace
}  // namespace velmor::shell::win32

namespace velmor::shell {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, UiQueueContract, win32::ThreadMessages);
}  // namespace velmor::shell
