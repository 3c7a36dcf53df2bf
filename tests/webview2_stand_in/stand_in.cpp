// A recording stand-in of the WebView2 runtime, for the tests of the launcher's WebView2 glue
// under Wine, where the real runtime does not run. It is built as EmbeddedBrowserWebView.dll and
// found the way the launcher finds an installed runtime; a copy named WebView2Loader.dll beside
// the launcher stands in for the loader. It implements the interfaces the glue
// uses, records each call as a line, and plays the page's part when a test asks it to (see
// stand_in_api.h). Simplifications: a document's address is its source as soon as it is asked
// for, and a page gets the bridge script's effect only in what the test posts in its name.

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/windows_text.h"
#include "shell/win32/com_object.h"
#include "shell/win32/com_ptr.h"
#include "shell/win32/webview2_interfaces.h"

namespace {

using namespace velmor::shell::win32::webview2;
using velmor::from_utf16;
using velmor::shell::win32::ComPtr;

// The slots the launcher never calls.
#define VELMOR_UNUSED(name)                     \
    HRESULT STDMETHODCALLTYPE name() override { \
        return E_NOTIMPL;                       \
    }

// ---- what was done, and the UI thread ---------------------------------------------------------

class Record {
public:
    void add(std::string line) {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

Record& record() {
    static Record lines;
    return lines;
}

// A message-only window of the UI thread: work the runtime would do later (its callbacks), and
// work a test asks for from its own thread, both run there.
class UiThread {
public:
    static constexpr UINT kLater = WM_APP + 7;

    UiThread() {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = receive;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"VelmorOT.WebView2StandIn";
        ::RegisterClassExW(&window_class);
        m_window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                     HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
    }
    // When the launcher lets the stand-in go: nothing may reach this code afterwards.
    ~UiThread() {
        ::DestroyWindow(m_window);
        ::UnregisterClassW(L"VelmorOT.WebView2StandIn", ::GetModuleHandleW(nullptr));
    }
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;
    // From the UI thread: runs soon, as the runtime's asynchronous callbacks do.
    void later(std::function<void()> work) const {
        ::PostMessageW(m_window, kLater, 0,
                       reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
    }
    // From a test's thread: runs now on the UI thread and returns when done.
    void now(std::function<void()> work) const {
        ::SendMessageW(m_window, kLater, 0,
                       reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
    }

private:
    static LRESULT CALLBACK receive(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message != kLater) return ::DefWindowProcW(window, message, wparam, lparam);
        const std::unique_ptr<std::function<void()>> work(
            reinterpret_cast<std::function<void()>*>(lparam));
        (*work)();
        return 0;
    }

    HWND m_window = nullptr;
};

// ---- COM plumbing -------------------------------------------------------------------------------

template <class Interface>
using Object = velmor::shell::win32::ComObject<Interface>;

template <class T, class... Arguments>
ComPtr<T> make(Arguments&&... arguments) {
    return ComPtr<T>::adopt(new T(std::forward<Arguments>(arguments)...));
}

HRESULT hand_out(const std::wstring& text, LPWSTR* value) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *value = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    std::memcpy(*value, text.c_str(), bytes);
    return S_OK;
}

std::string take(LPWSTR text) {
    const std::string utf8 = text == nullptr ? "(null)" : from_utf16(text);
    ::CoTaskMemFree(text);
    return utf8;
}

// ---- event arguments ---------------------------------------------------------------------------

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring text)
        : m_source(std::move(source)), m_text(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
        return hand_out(m_source, value);
    }
    VELMOR_UNUSED(unused_get_WebMessageAsJson)
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        return hand_out(m_text, value);
    }

private:
    std::wstring m_source;
    std::wstring m_text;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::wstring uri) : m_uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(m_uri, uri); }
    VELMOR_UNUSED(unused_put_Uri)
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        return hand_out(L"GET", method);
    }

private:
    std::wstring m_uri;
};

// What CreateWebResourceResponse made: read back by the stand-in itself.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::wstring headers)
        : m_status(status), m_headers(std::move(headers)) {
        if (content == nullptr) return;
        char buffer[4096];
        ULONG count = 0;
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &count)) && count > 0)
            m_bytes.append(buffer, count);
    }
    int status() const { return m_status; }
    const std::wstring& headers() const { return m_headers; }
    const std::string& bytes() const { return m_bytes; }

private:
    int m_status;
    std::wstring m_headers;
    std::string m_bytes;
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceArgs(std::wstring uri)
        : m_request(ComPtr<ICoreWebView2WebResourceRequest>::adopt(new Request(std::move(uri)))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        *request = m_request.get();
        (*request)->AddRef();
        return S_OK;
    }
    VELMOR_UNUSED(unused_get_Response)
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        m_response = ComPtr<ICoreWebView2WebResourceResponse>::retain(response);
        return S_OK;
    }
    // Only the stand-in's own responses come back here.
    const Response* response() const { return static_cast<const Response*>(m_response.get()); }

private:
    ComPtr<ICoreWebView2WebResourceRequest> m_request;
    ComPtr<ICoreWebView2WebResourceResponse> m_response;
};

class PermissionArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs> {
public:
    VELMOR_UNUSED(unused_get_Uri)
    VELMOR_UNUSED(unused_get_PermissionKind)
    VELMOR_UNUSED(unused_get_IsUserInitiated)
    VELMOR_UNUSED(unused_get_State)
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
        m_state = state;
        return S_OK;
    }
    int state() const { return m_state; }

private:
    int m_state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::wstring uri) : m_uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(m_uri, uri); }
    VELMOR_UNUSED(unused_put_NewWindow)
    VELMOR_UNUSED(unused_get_NewWindow)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        m_handled = handled;
        return S_OK;
    }
    bool handled() const { return m_handled != FALSE; }

private:
    std::wstring m_uri;
    BOOL m_handled = FALSE;
};

// ---- the web view ------------------------------------------------------------------------------

class LoginResponse final : public Object<ICoreWebView2BasicAuthenticationResponse> {
public:
    VELMOR_UNUSED(unused_get_UserName)
    HRESULT STDMETHODCALLTYPE put_UserName(LPCWSTR user) override {
        m_user = from_utf16(user);
        m_given = true;
        return S_OK;
    }
    VELMOR_UNUSED(unused_get_Password)
    HRESULT STDMETHODCALLTYPE put_Password(LPCWSTR password) override {
        m_password = from_utf16(password);
        m_given = true;
        return S_OK;
    }
    // "user:password", or "(none)" when the launcher gave neither.
    std::string text() const { return m_given ? m_user + ":" + m_password : "(none)"; }

private:
    std::string m_user;
    std::string m_password;
    bool m_given = false;
};

class LoginArgs final : public Object<ICoreWebView2BasicAuthenticationRequestedEventArgs> {
public:
    explicit LoginArgs(std::wstring uri) : m_uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(m_uri, uri); }
    VELMOR_UNUSED(unused_get_Challenge)
    HRESULT STDMETHODCALLTYPE
    get_Response(ICoreWebView2BasicAuthenticationResponse** response) override {
        *response = m_response.get();
        (*response)->AddRef();
        return S_OK;
    }
    std::string answer() const { return m_response->text(); }

private:
    std::wstring m_uri;
    ComPtr<LoginResponse> m_response = make<LoginResponse>();
};

class Settings final : public Object<ICoreWebView2Settings> {
public:
    explicit Settings(int view) : m_view(view) {}
    VELMOR_UNUSED(unused_get_IsScriptEnabled)
    VELMOR_UNUSED(unused_put_IsScriptEnabled)
    VELMOR_UNUSED(unused_get_IsWebMessageEnabled)
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) override {
        return note("web-messages", enabled);
    }
    VELMOR_UNUSED(unused_get_AreDefaultScriptDialogsEnabled)
    VELMOR_UNUSED(unused_put_AreDefaultScriptDialogsEnabled)
    VELMOR_UNUSED(unused_get_IsStatusBarEnabled)
    VELMOR_UNUSED(unused_put_IsStatusBarEnabled)
    VELMOR_UNUSED(unused_get_AreDevToolsEnabled)
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
        return note("dev-tools", enabled);
    }
    VELMOR_UNUSED(unused_get_AreDefaultContextMenusEnabled)
    VELMOR_UNUSED(unused_put_AreDefaultContextMenusEnabled)
    VELMOR_UNUSED(unused_get_AreHostObjectsAllowed)
    VELMOR_UNUSED(unused_put_AreHostObjectsAllowed)
    VELMOR_UNUSED(unused_get_IsZoomControlEnabled)
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) override {
        return note("zoom", enabled);
    }

private:
    HRESULT note(const char* setting, BOOL value) const {
        record().add("setting " + std::to_string(m_view) + " " + setting + "=" +
                     (value ? "1" : "0"));
        return S_OK;
    }
    int m_view;
};

// A runtime of today: ICoreWebView2_10 and the interfaces before it.
class WebView final : public Object<ICoreWebView2_10> {
public:
    WebView(int view, const UiThread& ui, ICoreWebView2Environment* environment)
        : m_view(view), m_ui(ui), m_environment(environment) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object != nullptr && IsEqualIID(iid, ICoreWebView2::iid)) {
            *object = static_cast<ICoreWebView2*>(this);
            AddRef();
            return S_OK;
        }
        return Object<ICoreWebView2_10>::QueryInterface(iid, object);
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        *settings = new Settings(m_view);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return hand_out(m_source, uri); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        note("navigate " + from_utf16(uri));
        go(uri);
        return S_OK;
    }
    VELMOR_UNUSED(unused_NavigateToString)
    VELMOR_UNUSED(unused_add_NavigationStarting)
    VELMOR_UNUSED(unused_remove_NavigationStarting)
    VELMOR_UNUSED(unused_add_ContentLoading)
    VELMOR_UNUSED(unused_remove_ContentLoading)
    VELMOR_UNUSED(unused_add_SourceChanged)
    VELMOR_UNUSED(unused_remove_SourceChanged)
    VELMOR_UNUSED(unused_add_HistoryChanged)
    VELMOR_UNUSED(unused_remove_HistoryChanged)
    VELMOR_UNUSED(unused_add_NavigationCompleted)
    VELMOR_UNUSED(unused_remove_NavigationCompleted)
    VELMOR_UNUSED(unused_add_FrameNavigationStarting)
    VELMOR_UNUSED(unused_remove_FrameNavigationStarting)
    VELMOR_UNUSED(unused_add_FrameNavigationCompleted)
    VELMOR_UNUSED(unused_remove_FrameNavigationCompleted)
    VELMOR_UNUSED(unused_add_ScriptDialogOpening)
    VELMOR_UNUSED(unused_remove_ScriptDialogOpening)
    HRESULT STDMETHODCALLTYPE
    add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                            EventRegistrationToken* token) override {
        return listen(m_permission, handler, token);
    }
    VELMOR_UNUSED(unused_remove_PermissionRequested)
    VELMOR_UNUSED(unused_add_ProcessFailed)
    VELMOR_UNUSED(unused_remove_ProcessFailed)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
        const std::string text = from_utf16(script);
        note(std::string("script ") +
             (text.find("__VELMOR__") != std::string::npos ? "bridge" : "other"));
        return S_OK;
    }
    VELMOR_UNUSED(unused_RemoveScriptToExecuteOnDocumentCreated)
    VELMOR_UNUSED(unused_ExecuteScript)
    VELMOR_UNUSED(unused_CapturePreview)
    VELMOR_UNUSED(unused_Reload)
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        note("to-page " + from_utf16(m_source) + " " + from_utf16(json));
        return S_OK;
    }
    VELMOR_UNUSED(unused_PostWebMessageAsString)
    HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                           EventRegistrationToken* token) override {
        return listen(m_message, handler, token);
    }
    VELMOR_UNUSED(unused_remove_WebMessageReceived)
    VELMOR_UNUSED(unused_CallDevToolsProtocolMethod)
    VELMOR_UNUSED(unused_get_BrowserProcessId)
    VELMOR_UNUSED(unused_get_CanGoBack)
    VELMOR_UNUSED(unused_get_CanGoForward)
    VELMOR_UNUSED(unused_GoBack)
    VELMOR_UNUSED(unused_GoForward)
    VELMOR_UNUSED(unused_GetDevToolsProtocolEventReceiver)
    VELMOR_UNUSED(unused_Stop)
    HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
        return listen(m_new_window, handler, token);
    }
    VELMOR_UNUSED(unused_remove_NewWindowRequested)
    VELMOR_UNUSED(unused_add_DocumentTitleChanged)
    VELMOR_UNUSED(unused_remove_DocumentTitleChanged)
    VELMOR_UNUSED(unused_get_DocumentTitle)
    VELMOR_UNUSED(unused_AddHostObjectToScript)
    VELMOR_UNUSED(unused_RemoveHostObjectFromScript)
    VELMOR_UNUSED(unused_OpenDevToolsWindow)
    VELMOR_UNUSED(unused_add_ContainsFullScreenElementChanged)
    VELMOR_UNUSED(unused_remove_ContainsFullScreenElementChanged)
    VELMOR_UNUSED(unused_get_ContainsFullScreenElement)
    HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                             EventRegistrationToken* token) override {
        return listen(m_resource, handler, token);
    }
    VELMOR_UNUSED(unused_remove_WebResourceRequested)
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        note("filter " + from_utf16(uri) + " context=" + std::to_string(context));
        m_filters.emplace_back(uri);
        return S_OK;
    }
    VELMOR_UNUSED(unused_RemoveWebResourceRequestedFilter)
    VELMOR_UNUSED(unused_add_WindowCloseRequested)
    VELMOR_UNUSED(unused_remove_WindowCloseRequested)
    VELMOR_UNUSED(unused_add_WebResourceResponseReceived)
    VELMOR_UNUSED(unused_remove_WebResourceResponseReceived)
    VELMOR_UNUSED(unused_NavigateWithWebResourceRequest)
    VELMOR_UNUSED(unused_add_DOMContentLoaded)
    VELMOR_UNUSED(unused_remove_DOMContentLoaded)
    VELMOR_UNUSED(unused_get_CookieManager)
    VELMOR_UNUSED(unused_get_Environment)
    VELMOR_UNUSED(unused_TrySuspend)
    VELMOR_UNUSED(unused_Resume)
    VELMOR_UNUSED(unused_get_IsSuspended)
    VELMOR_UNUSED(unused_SetVirtualHostNameToFolderMapping)
    VELMOR_UNUSED(unused_ClearVirtualHostNameToFolderMapping)
    VELMOR_UNUSED(unused_add_FrameCreated)
    VELMOR_UNUSED(unused_remove_FrameCreated)
    VELMOR_UNUSED(unused_add_DownloadStarting)
    VELMOR_UNUSED(unused_remove_DownloadStarting)
    VELMOR_UNUSED(unused_add_ClientCertificateRequested)
    VELMOR_UNUSED(unused_remove_ClientCertificateRequested)
    VELMOR_UNUSED(unused_OpenTaskManagerWindow)
    VELMOR_UNUSED(unused_PrintToPdf)
    VELMOR_UNUSED(unused_add_IsMutedChanged)
    VELMOR_UNUSED(unused_remove_IsMutedChanged)
    VELMOR_UNUSED(unused_get_IsMuted)
    VELMOR_UNUSED(unused_put_IsMuted)
    VELMOR_UNUSED(unused_add_IsDocumentPlayingAudioChanged)
    VELMOR_UNUSED(unused_remove_IsDocumentPlayingAudioChanged)
    VELMOR_UNUSED(unused_get_IsDocumentPlayingAudio)
    VELMOR_UNUSED(unused_add_IsDefaultDownloadDialogOpenChanged)
    VELMOR_UNUSED(unused_remove_IsDefaultDownloadDialogOpenChanged)
    VELMOR_UNUSED(unused_get_IsDefaultDownloadDialogOpen)
    VELMOR_UNUSED(unused_OpenDefaultDownloadDialog)
    VELMOR_UNUSED(unused_CloseDefaultDownloadDialog)
    VELMOR_UNUSED(unused_get_DefaultDownloadDialogCornerAlignment)
    VELMOR_UNUSED(unused_put_DefaultDownloadDialogCornerAlignment)
    VELMOR_UNUSED(unused_get_DefaultDownloadDialogMargin)
    VELMOR_UNUSED(unused_put_DefaultDownloadDialogMargin)
    HRESULT STDMETHODCALLTYPE
    add_BasicAuthenticationRequested(ICoreWebView2BasicAuthenticationRequestedEventHandler* handler,
                                     EventRegistrationToken* token) override {
        return listen(m_login, handler, token);
    }

    // The page's side, on the UI thread.
    void go(std::wstring uri) {
        m_source = std::move(uri);
        // The document and what it loads are asked for after the call returns.
        m_ui.later([self = ComPtr<WebView>::retain(this), uri = m_source] { self->load(uri); });
    }
    void post_message(const std::wstring& source, const std::wstring& text) {
        for (const auto& handler : m_message) {
            auto args = make<WebMessageArgs>(source, text);
            handler->Invoke(this, args.get());
        }
    }
    int request_permission() {
        auto args = make<PermissionArgs>();
        for (const auto& handler : m_permission)
            handler->Invoke(this, args.get());
        return args->state();
    }
    std::string ask_login(const std::wstring& uri) {
        auto args = make<LoginArgs>(uri);
        for (const auto& handler : m_login)
            handler->Invoke(this, args.get());
        return args->answer();
    }
    bool request_new_window(const std::wstring& uri) {
        auto args = make<NewWindowArgs>(uri);
        for (const auto& handler : m_new_window)
            handler->Invoke(this, args.get());
        return args->handled();
    }

private:
    template <class Handler>
    HRESULT listen(std::vector<ComPtr<Handler>>& handlers, Handler* handler,
                   EventRegistrationToken* token) {
        handlers.push_back(ComPtr<Handler>::retain(handler));
        token->value = static_cast<INT64>(handlers.size());
        return S_OK;
    }

    void load(const std::wstring& uri) {
        const bool filtered = std::any_of(m_filters.begin(), m_filters.end(), [&](const auto& f) {
            const std::wstring prefix = f.substr(0, f.find(L'*'));
            return uri.compare(0, prefix.size(), prefix) == 0;
        });
        if (!filtered || m_resource.empty()) {
            note("resource " + from_utf16(uri) + " from the network");
            return;
        }
        auto args = make<ResourceArgs>(uri);
        for (const auto& handler : m_resource)
            handler->Invoke(this, args.get());
        const Response* response = args->response();
        if (response == nullptr) {
            note("resource " + from_utf16(uri) + " unanswered");
            return;
        }
        std::string headers = from_utf16(response->headers());
        for (auto at = headers.find("\r\n"); at != std::string::npos; at = headers.find("\r\n"))
            headers.replace(at, 2, " | ");
        note("resource " + from_utf16(uri) + " " + std::to_string(response->status()) + " [" +
             headers + "] " + std::to_string(response->bytes().size()) + " bytes");
    }

    void note(const std::string& what) const {
        record().add(what.substr(0, what.find(' ')) + " " + std::to_string(m_view) +
                     what.substr(what.find(' ')));
    }

    int m_view;
    const UiThread& m_ui;
    ICoreWebView2Environment* m_environment;
    std::wstring m_source;
    std::vector<std::wstring> m_filters;
    std::vector<ComPtr<ICoreWebView2WebMessageReceivedEventHandler>> m_message;
    std::vector<ComPtr<ICoreWebView2WebResourceRequestedEventHandler>> m_resource;
    std::vector<ComPtr<ICoreWebView2PermissionRequestedEventHandler>> m_permission;
    std::vector<ComPtr<ICoreWebView2NewWindowRequestedEventHandler>> m_new_window;
    std::vector<ComPtr<ICoreWebView2BasicAuthenticationRequestedEventHandler>> m_login;
};

class Controller final : public Object<ICoreWebView2Controller> {
public:
    Controller(int view, ComPtr<WebView> web_view)
        : m_view(view), m_web_view(std::move(web_view)) {}
    VELMOR_UNUSED(unused_get_IsVisible)
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        record().add("visible " + std::to_string(m_view) + " " + (visible ? "1" : "0"));
        return S_OK;
    }
    VELMOR_UNUSED(unused_get_Bounds)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        record().add("bounds " + std::to_string(m_view) + " " +
                     std::to_string(bounds.right - bounds.left) + "x" +
                     std::to_string(bounds.bottom - bounds.top));
        return S_OK;
    }
    VELMOR_UNUSED(unused_get_ZoomFactor)
    VELMOR_UNUSED(unused_put_ZoomFactor)
    VELMOR_UNUSED(unused_add_ZoomFactorChanged)
    VELMOR_UNUSED(unused_remove_ZoomFactorChanged)
    VELMOR_UNUSED(unused_SetBoundsAndZoomFactor)
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        record().add("focus " + std::to_string(m_view));
        return S_OK;
    }
    VELMOR_UNUSED(unused_add_MoveFocusRequested)
    VELMOR_UNUSED(unused_remove_MoveFocusRequested)
    VELMOR_UNUSED(unused_add_GotFocus)
    VELMOR_UNUSED(unused_remove_GotFocus)
    VELMOR_UNUSED(unused_add_LostFocus)
    VELMOR_UNUSED(unused_remove_LostFocus)
    VELMOR_UNUSED(unused_add_AcceleratorKeyPressed)
    VELMOR_UNUSED(unused_remove_AcceleratorKeyPressed)
    VELMOR_UNUSED(unused_get_ParentWindow)
    VELMOR_UNUSED(unused_put_ParentWindow)
    VELMOR_UNUSED(unused_NotifyParentWindowPositionChanged)
    HRESULT STDMETHODCALLTYPE Close() override {
        record().add("close " + std::to_string(m_view));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
        *web_view = m_web_view.get();
        (*web_view)->AddRef();
        return S_OK;
    }

private:
    int m_view;
    ComPtr<WebView> m_web_view;
};

// ---- the environment ---------------------------------------------------------------------------

// The environment of this process, and the web views it made, in order.
struct Runtime {
    std::unique_ptr<UiThread> ui;
    std::vector<ComPtr<WebView>> views;
};

Runtime& runtime() {
    static Runtime state;
    return state;
}

// The title of a window for which the stand-in fails to make a web view.
constexpr wchar_t kRefusedTitle[] = L"Refused by the stand-in";

class Environment final : public Object<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        const int view = static_cast<int>(runtime().views.size());
        wchar_t title[256] = {};
        ::GetWindowTextW(parent, title, 256);
        record().add("controller " + std::to_string(view) + " in \"" + from_utf16(title) + "\"");
        // A runtime that cannot make the web view (its process failed to start, say).
        if (std::wstring(title) == kRefusedTitle) {
            runtime().ui->later(
                [handler =
                     ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(
                         handler)] { handler->Invoke(E_ACCESSDENIED, nullptr); });
            return S_OK;
        }
        auto web_view = make<WebView>(view, *runtime().ui, this);
        runtime().views.push_back(web_view);
        auto controller = make<Controller>(view, web_view);
        runtime().ui->later(
            [handler =
                 ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler),
             controller] { handler->Invoke(S_OK, controller.get()); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        *response = new Response(content, status, headers == nullptr ? L"" : headers);
        return S_OK;
    }
};

std::string options_text(IUnknown* options) {
    ComPtr<IUnknown> unknown = ComPtr<IUnknown>::retain(options);
    ComPtr<ICoreWebView2EnvironmentOptions> base;
    ComPtr<ICoreWebView2EnvironmentOptions4> schemes;
    if (options == nullptr) return "no options";
    options->QueryInterface(ICoreWebView2EnvironmentOptions::iid,
                            reinterpret_cast<void**>(base.put()));
    options->QueryInterface(ICoreWebView2EnvironmentOptions4::iid,
                            reinterpret_cast<void**>(schemes.put()));
    std::string text;
    if (base) {
        LPWSTR value = nullptr;
        base->get_AdditionalBrowserArguments(&value);
        text += "arguments=\"" + take(value) + "\"";
        base->get_TargetCompatibleBrowserVersion(&value);
        text += " target=" + take(value);
    }
    if (schemes) {
        UINT32 count = 0;
        ICoreWebView2CustomSchemeRegistration** list = nullptr;
        schemes->GetCustomSchemeRegistrations(&count, &list);
        for (UINT32 i = 0; i < count; ++i) {
            LPWSTR name = nullptr;
            BOOL secure = FALSE;
            BOOL authority = FALSE;
            UINT32 origins = 0;
            LPWSTR* allowed = nullptr;
            list[i]->get_SchemeName(&name);
            list[i]->get_TreatAsSecure(&secure);
            list[i]->get_HasAuthorityComponent(&authority);
            list[i]->GetAllowedOrigins(&origins, &allowed);
            text += " scheme=" + take(name) + " secure=" + std::to_string(secure) +
                    " authority=" + std::to_string(authority) +
                    " allowed-origins=" + std::to_string(origins);
            for (UINT32 j = 0; j < origins; ++j)
                ::CoTaskMemFree(allowed[j]);
            ::CoTaskMemFree(allowed);
            list[i]->Release();
        }
        ::CoTaskMemFree(list);
    }
    return text;
}

// Runs on the UI thread on behalf of a test's thread.
template <class Work>
void on_ui(Work work) {
    runtime().ui->now(std::function<void()>(std::move(work)));
}

WebView& view_at(int view) {
    return *runtime().views.at(static_cast<std::size_t>(view)).get();
}

}  // namespace

namespace {

HRESULT create_environment(const std::string& how, PCWSTR user_data_folder, IUnknown* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    record().add("environment " + how + " user-data=" +
                 (user_data_folder == nullptr ? "(null)" : from_utf16(user_data_folder)) + " " +
                 options_text(options));
    if (!runtime().ui) runtime().ui = std::make_unique<UiThread>();
    runtime().ui->later(
        [handler =
             ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler)] {
            auto environment = make<Environment>();
            handler->Invoke(S_OK, environment.get());
        });
    return S_OK;
}

}  // namespace

// The runtime's entry point, as the loader calls it.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return create_environment("running-instance=" + std::to_string(check_running_instance) +
                                  " runtime=" + std::to_string(runtime_type),
                              user_data_folder, options, handler);
}

// The loader's entry point, for a copy of the stand-in named WebView2Loader.dll.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return create_environment(
        std::string("through the loader, browser folder ") +
            (browser_folder == nullptr ? "(null)" : from_utf16(browser_folder)),
        user_data_folder, options, handler);
}

extern "C" __declspec(dllexport) void stand_in_record(void (*line)(const char*, void*),
                                                      void* context) {
    for (const std::string& entry : record().lines())
        line(entry.c_str(), context);
}

extern "C" __declspec(dllexport) void stand_in_post_message(int view, const wchar_t* source,
                                                            const wchar_t* text) {
    on_ui([=] { view_at(view).post_message(source, text); });
}

extern "C" __declspec(dllexport) void stand_in_navigate(int view, const wchar_t* uri) {
    on_ui([=] { view_at(view).go(uri); });
}

extern "C" __declspec(dllexport) int stand_in_request_permission(int view) {
    int state = -1;
    on_ui([&] { state = view_at(view).request_permission(); });
    return state;
}

extern "C" __declspec(dllexport) int stand_in_request_new_window(int view, const wchar_t* uri) {
    int handled = -1;
    on_ui([&] { handled = view_at(view).request_new_window(uri) ? 1 : 0; });
    return handled;
}

// The answer is copied into `answer` (at most `size` bytes with the closing zero).
extern "C" __declspec(dllexport) void stand_in_ask_login(int view, const wchar_t* uri, char* answer,
                                                         int size) {
    std::string text;
    on_ui([&] { text = view_at(view).ask_login(uri); });
    const std::size_t kept = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(answer, text.data(), kept);
    answer[kept] = '\0';
}
