#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/app_context.h"
#include "shell/application.h"
#include "shell/dispatcher.h"
#include "shell/win32/com_ptr.h"
#include "shell/win32/top_windows.h"
#include "shell/win32/web_view.h"
#include "shell/win32/webview2_interfaces.h"
#include "shell/win32/webview2_runtime.h"

namespace velmor::shell::win32 {

// The Win32 application: top-level windows with a WebView2 web view each, all in one web-view
// environment. A window's web view comes later, from the runtime: `created` is called then.
class Application final : public shell::Application {
public:
    Application(const AppContext& context, const Dispatcher& dispatcher, const UiQueue& queue);

    // Finds the runtime and creates the environment on the web views' profile folder;
    // `started` gets the outcome. A player without the runtime is told so first, in a dialog.
    void start(std::function<void(Result<void>)> started);
    void create_window(const WindowSettings& settings,
                       std::function<void(Result<void>)> created) override;
    bool present(std::string_view label) override;
    void broadcast(const std::string& message) override;

private:
    void environment_created(HRESULT code, webview2::ICoreWebView2Environment* environment,
                             const std::function<void(Result<void>)>& started);
    [[nodiscard]] std::shared_ptr<WebView> view_of(HWND window) const;
    void window_resized(HWND window) const;
    void window_destroyed(HWND window);

    std::optional<WebView2Runtime> m_runtime;
    ComPtr<webview2::ICoreWebView2Environment> m_environment;
    // Before the windows, which tell of their end while they are destroyed.
    std::vector<std::pair<HWND, std::shared_ptr<WebView>>> m_views;
    TopWindows m_windows;
};

}  // namespace velmor::shell::win32
