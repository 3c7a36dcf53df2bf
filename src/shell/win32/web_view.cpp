#include "shell/win32/web_view.h"

#include <objbase.h>
#include <shlwapi.h>

#include <charconv>
#include <optional>

#include "base/text.h"
#include "base/windows_text.h"
#include "shell/asset_lookup.h"
#include "shell/bridge.h"
#include "shell/win32/application.h"
#include "shell/win32/com_callback.h"

namespace velmor::shell::win32 {

namespace {

using namespace webview2;

// A string the runtime handed out, freed with CoTaskMemFree.
std::string take_text(LPWSTR text) {
    if (text == nullptr) return {};
    std::string utf8 = from_utf16(text);
    ::CoTaskMemFree(text);
    return utf8;
}

// WebView2's transport: requests and replies travel as web messages, and so do events. The
// launcher posts its messages as JSON, which arrive parsed.
constexpr std::string_view kConnect = R"js((receive) => {
  const channel = window.chrome.webview;
  channel.addEventListener("message", (event) => receive(event.data));
  return (text) => channel.postMessage(text);
})js";

std::string runtime_error(std::string_view what, HRESULT code) {
    return std::string(what) + ": " + windows_error_text(static_cast<unsigned long>(code));
}

// The path of a URI of the internal origin ("/index.html" of "velmor://localhost/index.html?x");
// nothing for a URI of anything else.
std::optional<std::string> internal_path(const std::string& uri) {
    const std::string origin(kInternalOrigin);
    if (origin_of(uri) != origin) return std::nullopt;
    std::string rest = uri.substr(origin.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? "/" : rest;
}

// The host and port a question's URI names ("http://proxy.lan:3128/", "proxy.lan:3128"), the
// scheme's port when it names none; nothing when it names no port either way.
std::optional<std::pair<std::string, unsigned>> server_of(std::string_view uri) {
    unsigned port = 0;
    if (const auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
        const std::string scheme = to_lower_ascii(uri.substr(0, scheme_end));
        port = scheme == "http" ? 80 : scheme == "https" ? 443 : 0;
        uri.remove_prefix(scheme_end + 3);
    }
    uri = uri.substr(0, uri.find_first_of("/?#"));
    if (const auto at = uri.rfind('@'); at != std::string_view::npos) uri.remove_prefix(at + 1);
    const auto bracket = uri.rfind(']');
    const auto colon = uri.rfind(':');
    std::string_view host = uri;
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = uri.substr(0, colon);
        const std::string_view digits = uri.substr(colon + 1);
        const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (read.ec != std::errc() || read.ptr != digits.data() + digits.size())
            return std::nullopt;
    }
    if (host.empty() || port == 0) return std::nullopt;
    return std::pair{std::string(host), port};
}

}  // namespace

WebView::WebView(Application& app, std::string label, HWND window)
    : m_app(app), m_label(std::move(label)), m_window(window) {}

void WebView::create(ICoreWebView2Environment* environment, const WindowSettings& settings,
                     std::function<void(Result<void>)> ready) {
    m_environment = environment;
    const std::weak_ptr<WebView> weak = weak_from_this();
    auto handler = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [weak, settings, ready](HRESULT code, ICoreWebView2Controller* controller) -> HRESULT {
            const auto self = weak.lock();
            if (!self) {
                // The window closed while its web view was being made.
                if (controller != nullptr) controller->Close();
                ready(fail("the window closed before its web view was ready"));
                return S_OK;
            }
            if (FAILED(code) || controller == nullptr) {
                ready(fail(runtime_error("web view", FAILED(code) ? code : E_POINTER)));
                return S_OK;
            }
            ready(self->attach(controller, settings));
            return S_OK;
        });
    const HRESULT started = environment->CreateCoreWebView2Controller(m_window, handler.get());
    if (FAILED(started)) ready(fail(runtime_error("web view", started)));
}

Result<void> WebView::attach(ICoreWebView2Controller* controller, const WindowSettings& settings) {
    m_controller = ComPtr<ICoreWebView2Controller>::retain(controller);
    HRESULT code = m_controller->get_CoreWebView2(m_view.put());
    if (FAILED(code)) return fail(runtime_error("web view", code));
    fit();
    m_controller->put_IsVisible(TRUE);

    ComPtr<ICoreWebView2Settings> view_settings;
    code = m_view->get_Settings(view_settings.put());
    if (FAILED(code)) return fail(runtime_error("web view settings", code));
    view_settings->put_AreDevToolsEnabled(FALSE);
    view_settings->put_IsZoomControlEnabled(FALSE);

    const std::weak_ptr<WebView> weak = weak_from_this();
    EventRegistrationToken token{};
    // Only windows that can be granted something get the bridge and the page files.
    const bool granted = m_app.context().permissions.grants_window(m_label);
    const bool bridged = granted && m_app.context().security.inject_bridge;
    view_settings->put_IsWebMessageEnabled(bridged ? TRUE : FALSE);
    if (bridged) {
        m_view->AddScriptToExecuteOnDocumentCreated(to_utf16(bridge_script(kConnect)).c_str(),
                                                    nullptr);
        m_view->add_WebMessageReceived(
            make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
                [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    const auto self = weak.lock();
                    return self ? self->on_message(args) : S_OK;
                })
                .get(),
            &token);
    }
    if (granted) {
        const std::wstring every_internal_uri = to_utf16(kInternalOrigin) + L"/*";
        m_view->AddWebResourceRequestedFilter(every_internal_uri.c_str(),
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        m_view->add_WebResourceRequested(
            make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
                [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    const auto self = weak.lock();
                    return self ? self->on_resource_request(args) : S_OK;
                })
                .get(),
            &token);
    }
    // Nothing is granted to any page: camera, microphone, location, notifications, clipboard.
    m_view->add_PermissionRequested(
        make_callback<ICoreWebView2PermissionRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            })
            .get(),
        &token);
    // A page asking for a window of its own gets none; the application makes its windows.
    m_view->add_NewWindowRequested(
        make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                return args->put_Handled(TRUE);
            })
            .get(),
        &token);

    // A proxy that asks who the player is (the runtime names the proxy server as the question's
    // URI) gets the login its variable carried; a site's question is the runtime's to ask.
    if (const auto with_logins = m_view.as<ICoreWebView2_10>()) {
        with_logins->add_BasicAuthenticationRequested(
            make_callback<ICoreWebView2BasicAuthenticationRequestedEventHandler>(
                [weak](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
                    const auto self = weak.lock();
                    return self ? self->on_login_asked(args) : S_OK;
                })
                .get(),
            &token);
    }

    code = m_view->Navigate(to_utf16(settings.url).c_str());
    if (FAILED(code)) return fail(runtime_error("loading " + settings.url, code));
    return success();
}

void WebView::close() {
    if (m_controller) m_controller->Close();
    m_controller.reset();
    m_view.reset();
}

void WebView::fit() const {
    if (!m_controller) return;
    RECT bounds{};
    ::GetClientRect(m_window, &bounds);
    m_controller->put_Bounds(bounds);
}

void WebView::focus() const {
    if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

std::string WebView::origin() const {
    if (!m_view) return {};
    LPWSTR uri = nullptr;
    if (FAILED(m_view->get_Source(&uri))) return {};
    return origin_of(take_text(uri));
}

void WebView::post(const std::string& message_json) const {
    if (m_view) m_view->PostWebMessageAsJson(to_utf16(message_json).c_str());
}

HRESULT WebView::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    LPWSTR text = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    const RequestSource from{m_label, origin_of(take_text(source))};
    // The bridge posts text; anything else is no request of ours.
    if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
    const std::string message = take_text(text);

    // The reply goes to the page only while this window still shows a page of the origin that
    // asked: a page that came after it gets nothing of it.
    const std::weak_ptr<WebView> weak = weak_from_this();
    m_app.request(message, from, [weak, from](const std::string& reply) {
        const auto self = weak.lock();
        if (self && self->origin() == from.origin) self->post(reply);
    });
    return S_OK;
}

HRESULT WebView::on_login_asked(ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) return S_OK;
    const auto server = server_of(take_text(uri));
    if (!server) return S_OK;
    const ProxyLogin* login =
        proxy_login_for(m_app.context().web_proxy, server->first, server->second);
    // Once per proxy: asked again, the proxy refused the login, and the player may type another.
    if (login == nullptr || !m_logins_given.insert(*server).second) return S_OK;
    ComPtr<ICoreWebView2BasicAuthenticationResponse> response;
    if (FAILED(args->get_Response(response.put()))) return S_OK;
    response->put_UserName(to_utf16(login->user).c_str());
    response->put_Password(to_utf16(login->password).c_str());
    return S_OK;
}

HRESULT WebView::on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) const {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri))) return S_OK;
    const auto path = internal_path(take_text(uri));
    if (!path) return S_OK;

    int status = 404;
    const wchar_t* reason = L"Not Found";
    std::wstring headers = L"Content-Type: text/plain; charset=utf-8";
    ComPtr<IStream> content;
    if (auto asset = lookup_asset(m_app.context().assets, *path)) {
        status = 200;
        reason = L"OK";
        headers = L"Content-Type: " + to_utf16(asset->media_type) +
                  L"\r\nAccess-Control-Allow-Origin: " + to_utf16(kInternalOrigin);
        content = ComPtr<IStream>::adopt(
            ::SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                static_cast<UINT>(asset->bytes.size())));
    }
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT made = m_environment->CreateWebResourceResponse(content.get(), status, reason,
                                                                  headers.c_str(), response.put());
    if (SUCCEEDED(made)) args->put_Response(response.get());
    return S_OK;
}

}  // namespace velmor::shell::win32
