/*
 * Opens the configured windows in turn, brings them forward on a later start, and carries page
 * requests to the dispatcher and the replies back through the UI queue. Opening is a chain of
 * callbacks: each finished window starts the next, and the setup hook runs after the last.
 */
#include "shell/application.h"

#include <exception>
#include <memory>

#include "shell/bridge.h"
#include "shell/queued_app_handle.h"

namespace velmor::shell {

// The handle gets this object before the backend's part of it is constructed, so making the handle
// must not call the pure members.
Application::Application(const AppContext& context, const Dispatcher& dispatcher,
                         const UiQueue& queue)
    : m_context(context),
      m_dispatcher(dispatcher),
      m_queue(queue),
      m_handle(std::make_shared<QueuedAppHandle>(*this)) {}

void Application::open_configured(const SetupHook& setup, std::function<void(std::string)> failed) {
    open_from(0, setup, failed);
}

// Each call has its own handlers, because a callback run later from the loop is outside the first
// call's try.
void Application::open_from(std::size_t index, const SetupHook& setup,
                            const std::function<void(std::string)>& failed) {
    // Each window is open once its web view exists and loads its page; a backend may tell so
    // later, from its loop.
    try {
        const auto& windows = m_context.windows;
        // With two windows the index goes 0, 1, 2 and the hook runs at 2; with none it runs at
        // once.
        if (index == windows.size()) {
            setup(m_handle);
            return;
        }
        // The hook is captured by reference, so it must outlive the last callback; `failed` is
        // copied.
        create_window(windows[index], [this, index, &setup, failed](Result<void> created) {
            if (!created) return failed(created.error());
            open_from(index + 1, setup, failed);
        });
    } catch (const std::exception& error) {
        failed(error.what());
    } catch (...) {
        failed("unknown exception");
    }
}

void Application::present_configured() {
    try {
        // A window that reports a failure is passed over, but an exception ends the loop.
        for (const auto& settings : m_context.windows) {
            if (!present(settings.label)) create_window(settings, [](Result<void>) {});
        }
    } catch (...) {
        // The running launcher carries on as it was.
    }
}

void Application::request(std::string_view message, const RequestSource& source,
                          std::function<void(const std::string&)> answer) const {
    // The id is read now, as the message is a view that may be gone when the reply comes.
    ReplyChannel channel([&queue = m_queue, id = request_id(message),
                          answer = std::move(answer)](CommandReply reply) {
        queue.post([id, answer, reply = std::move(reply)] { answer(reply_message(id, reply)); });
    });
    m_dispatcher.dispatch(message, source, m_handle, std::move(channel));
}

}  // namespace velmor::shell
