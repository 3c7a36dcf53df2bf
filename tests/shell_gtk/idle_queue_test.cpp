#include "shell/gtk/idle_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "shell/ui_queue_contract.h"

namespace velmor::shell::gtk {
namespace {

// The default main context, run here on the test's (UI) thread. No loop owns it while a test
// posts, as before the shell starts its loop and after it ends.
struct DefaultMainContext {
    using Queue = IdleQueue;
    static void run_pending() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    static void run_next() { g_main_context_iteration(nullptr, TRUE); }
};

}  // namespace
}  // namespace velmor::shell::gtk

namespace velmor::shell {
INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, UiQueueContract, gtk::DefaultMainContext);
}  // namespace velmor::shell
