#include "shell/win32/message_window_queue.h"

#include <memory>
#include <stdexcept>

#include "base/windows_text.h"

namespace velmor::shell::win32 {

namespace {

constexpr UINT kRunWork = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"VelmorOT.UiQueue";

using Work = std::function<void()>;

LRESULT CALLBACK receive(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != kRunWork) return ::DefWindowProcW(window, message, wparam, lparam);
    const std::unique_ptr<Work> work(reinterpret_cast<Work*>(lparam));
    try {
        (*work)();
    } catch (...) {
    }
    return 0;
}

}  // namespace

MessageWindowQueue::MessageWindowQueue() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = receive;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    // A second queue of the process finds the class registered already.
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw std::runtime_error("UI queue: " + windows_error_text(::GetLastError()));
    }
    m_window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 window_class.hInstance, nullptr);
    if (m_window == nullptr) {
        throw std::runtime_error("UI queue: " + windows_error_text(::GetLastError()));
    }
}

MessageWindowQueue::~MessageWindowQueue() {
    MSG message;
    while (::PeekMessageW(&message, m_window, kRunWork, kRunWork, PM_REMOVE))
        delete reinterpret_cast<Work*>(message.lParam);
    ::DestroyWindow(m_window);
}

void MessageWindowQueue::post(std::function<void()> work) const {
    auto owned = std::make_unique<Work>(std::move(work));
    if (::PostMessageW(m_window, kRunWork, 0, reinterpret_cast<LPARAM>(owned.get()))) {
        owned.release();
    }
}

}  // namespace velmor::shell::win32
