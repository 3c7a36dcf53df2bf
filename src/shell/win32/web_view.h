#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "base/result.h"
#include "base/window_host.h"
#include "shell/win32/com_ptr.h"
#include "shell/win32/webview2_interfaces.h"

namespace velmor::shell::win32 {

class Application;

// One window's web view: the runtime's controller filling the window's client area, and what the
// launcher answers its pages. Pages of the internal origin in a window that can be granted
// something get the bridge and the page files; every other page gets neither, no permission it
// asks for, and no new window; a proxy of the context that asks for a login gets it. UI thread
// only; the runtime's callbacks hold it weakly, so a window closed meanwhile leaves them nothing
// to do.
class WebView : public std::enable_shared_from_this<WebView> {
public:
    WebView(Application& app, std::string label, HWND window);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Asks the environment for the controller, then loads the page. `ready` gets the outcome once
    // the page is loading, or the runtime's failure.
    void create(webview2::ICoreWebView2Environment* environment, const WindowSettings& settings,
                std::function<void(Result<void>)> ready);
    // The window goes away: the web view goes with it.
    void close();
    // Fills the window's client area again after it changed.
    void fit() const;
    // Gives the page the keyboard focus.
    void focus() const;

    [[nodiscard]] const std::string& label() const { return m_label; }
    // "scheme://authority" of the document shown; empty before the first one.
    [[nodiscard]] std::string origin() const;
    // Sends the page a message (JSON text); nothing before the page exists.
    void post(const std::string& message_json) const;

private:
    [[nodiscard]] Result<void> attach(webview2::ICoreWebView2Controller* controller,
                                      const WindowSettings& settings);
    HRESULT on_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_resource_request(webview2::ICoreWebView2WebResourceRequestedEventArgs* args) const;
    HRESULT on_login_asked(webview2::ICoreWebView2BasicAuthenticationRequestedEventArgs* args);

    Application& m_app;
    std::string m_label;
    HWND m_window;
    webview2::ICoreWebView2Environment* m_environment = nullptr;  // the application owns it
    ComPtr<webview2::ICoreWebView2Controller> m_controller;
    ComPtr<webview2::ICoreWebView2> m_view;
    std::set<std::pair<std::string, unsigned>> m_logins_given;  // proxies' host and port
};

}  // namespace velmor::shell::win32
