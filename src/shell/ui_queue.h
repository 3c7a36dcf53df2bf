#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace velmor::shell {

// The one way work reaches the UI thread; each backend queues it on its own event loop. Callable
// from any thread, the UI thread included: the work always waits for the loop, never runs on the
// caller, and work handed over from one thread runs in the order it was handed over. An exception
// the work throws is dropped, as nobody on the UI thread could report it. Work queued after the
// loop has ended never runs; the process is on its way out.
class UiQueue {
public:
    virtual ~UiQueue() = default;

    virtual void post(std::function<void()> work) const = 0;

    // Runs `work` on the UI thread and waits for the result it hands to `done`, then or later on
    // the UI thread (the first one counts), or for the exception it throws. Only for workers: on
    // the UI thread it would wait for itself. Work dropped unrun throws std::future_error (a
    // broken promise).
    template <class T>
    T run_and_wait(std::function<void(std::function<void(T)> done)> work) const {
        struct Outcome {
            std::once_flag settled;
            std::promise<T> promise;
        };
        auto outcome = std::make_shared<Outcome>();
        std::future<T> result = outcome->promise.get_future();
        post([outcome, work = std::move(work)] {
            try {
                work([outcome](T value) {
                    std::call_once(outcome->settled,
                                   [&] { outcome->promise.set_value(std::move(value)); });
                });
            } catch (...) {
                std::call_once(outcome->settled,
                               [&] { outcome->promise.set_exception(std::current_exception()); });
            }
        });
        return result.get();
    }

    // The same for work whose result is ready when it returns.
    template <class T>
    T run_and_wait(std::function<T()> work) const {
        return run_and_wait<T>(std::function<void(std::function<void(T)>)>(
            [work = std::move(work)](const std::function<void(T)>& done) { done(work()); }));
    }
};

}  // namespace velmor::shell
