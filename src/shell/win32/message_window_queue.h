#pragma once

#include <windows.h>

#include <functional>

#include "shell/ui_queue.h"

namespace velmor::shell::win32 {

// The UI queue of the Win32 backend: a message-only window of the UI thread, to which any thread
// posts work as a message. Window messages, unlike thread messages, are not lost while a modal
// loop (a dialog, a window being moved) runs.
class MessageWindowQueue final : public UiQueue {
public:
    // On the UI thread. Throws std::runtime_error with the system's text when the window cannot
    // be made.
    MessageWindowQueue();
    // On the UI thread. Work still queued is dropped unrun.
    ~MessageWindowQueue() override;
    MessageWindowQueue(const MessageWindowQueue&) = delete;
    MessageWindowQueue& operator=(const MessageWindowQueue&) = delete;

    // Work that cannot be queued (the queue is full or already gone) is dropped.
    void post(std::function<void()> work) const override;

private:
    HWND m_window = nullptr;
};

}  // namespace velmor::shell::win32
