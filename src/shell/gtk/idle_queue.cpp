#include "shell/gtk/idle_queue.h"

#include <glib.h>

#include <memory>

namespace velmor::shell::gtk {

namespace {

gboolean run_once(gpointer data) {
    // Exceptions must not cross into GLib; the UI thread has nobody to report them to.
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void IdleQueue::post(std::function<void()> work) const {
    // Always queued, never run here: g_main_context_invoke would run the work on the calling
    // thread whenever no loop owns the context (before the loop starts, after it ends). Sources
    // of equal priority are dispatched in the order they were attached.
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, owned.release(), destroy);
}

}  // namespace velmor::shell::gtk
