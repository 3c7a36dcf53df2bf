#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/window_host.h"
#include "shell/app_context.h"
#include "shell/app_handle.h"
#include "shell/dispatcher.h"
#include "shell/run.h"
#include "shell/ui_queue.h"

namespace velmor::shell {

// The running application on its UI thread: the windows, their web views and the profile they
// share. Each backend makes the windows of its system by implementing the pure members; what is
// the same on every system is here. Every member runs on the UI thread; workers reach it through
// the handle, which queues each call on the backend's UI queue. Lives until the process exits.
class Application {
public:
    // Keeps the references; the queue is the backend's, running on this thread's loop.
    Application(const AppContext& context, const Dispatcher& dispatcher, const UiQueue& queue);
    virtual ~Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    [[nodiscard]] const AppContext& context() const { return m_context; }
    [[nodiscard]] const UiQueue& ui_queue() const { return m_queue; }
    [[nodiscard]] AppHandlePtr handle() const { return m_handle; }

    // Makes the window and its web view; `created` gets the outcome once the page is loading,
    // or the failure (a label already taken, the system's text).
    virtual void create_window(const WindowSettings& settings,
                               std::function<void(Result<void>)> created) = 0;
    // Shows and focuses the window; false when there is none with this label.
    virtual bool present(std::string_view label) = 0;
    // Sends a bridge message (an event) to every page allowed to listen.
    virtual void broadcast(const std::string& message) = 0;

    // Opens the configured windows one after the other, then calls the hook. `failed` gets the
    // text of the first window that could not be opened, or of what the hook threw; nothing
    // after it runs.
    void open_configured(const SetupHook& setup, std::function<void(std::string)> failed);
    // A later start of the launcher in the session: the configured windows come forward, and
    // one the player closed meanwhile opens again.
    void present_configured();
    // A bridge request a page of `source` posted, for the dispatcher. `answer` gets the reply
    // message on the UI thread, whichever thread the reply comes from.
    void request(std::string_view message, const RequestSource& source,
                 std::function<void(const std::string& reply)> answer) const;

private:
    void open_from(std::size_t index, const SetupHook& setup,
                   const std::function<void(std::string)>& failed);

    const AppContext& m_context;
    const Dispatcher& m_dispatcher;
    const UiQueue& m_queue;
    AppHandlePtr m_handle;
};

}  // namespace velmor::shell
