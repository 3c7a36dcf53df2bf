#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>

namespace velmor::shell::gtk {

// The one way work reaches the UI thread. Callable from any thread, the UI thread included: the
// work is always queued on the main loop, never run by the caller. Work handed over from one
// thread runs in the order it was handed over.
void post_to_ui(std::function<void()> work);

// Runs `work` on the UI thread and waits for its result. Only for workers: on the UI thread it
// would wait for itself.
template <class T>
T run_on_ui(std::function<T()> work) {
    auto done = std::make_shared<std::promise<T>>();
    std::future<T> result = done->get_future();
    post_to_ui([done, work = std::move(work)] {
        try {
            done->set_value(work());
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    return result.get();
}

}  // namespace velmor::shell::gtk
