#include "shell/gtk/application.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <vector>

#include "shell/gtk/bridge.h"
#include "shell/gtk/scheme_handler.h"

namespace velmor::shell::gtk {

namespace {

// One profile for every window, kept in the per-user data and cache folders named after the
// application, so what sites store lives on between launches.
GObjectPtr<WebKitWebContext> make_web_context(const Identity& identity) {
    const std::filesystem::path data =
        std::filesystem::path(g_get_user_data_dir()) / identity.identifier;
    const std::filesystem::path cache =
        std::filesystem::path(g_get_user_cache_dir()) / identity.identifier;
    auto manager = adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_cookie_manager_set_persistent_storage(
        webkit_web_context_get_cookie_manager(context.get()), (data / "cookies.sqlite").c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return context;
}

// The route of every request of the profile's web views.
void apply_proxy(WebKitWebContext* context, const WebProxySettings& proxy) {
    auto* manager = webkit_web_context_get_website_data_manager(context);
    if (proxy.mode == WebProxySettings::Mode::Direct) {
        webkit_website_data_manager_set_network_proxy_settings(
            manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        return;
    }
    std::vector<const char*> ignore;
    for (const std::string& host : proxy.ignore_hosts)
        ignore.push_back(host.c_str());
    ignore.push_back(nullptr);
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(
        proxy.default_proxy.empty() ? nullptr : proxy.default_proxy.c_str(), ignore.data());
    for (const auto& [scheme, uri] : proxy.scheme_proxies) {
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, scheme.c_str(), uri.c_str());
    }
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

// The icon's picture, or nothing when the bytes are not a picture GDK can read.
GObjectPtr<GdkPixbuf> load_icon(std::span<const unsigned char> png) {
    if (png.empty()) return nullptr;
    auto loader = adopt(gdk_pixbuf_loader_new());
    const bool read = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !read) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return pixbuf == nullptr ? nullptr : retain(pixbuf);
}

// A proxy of the settings that asks who the player is gets the login its variable carried, once:
// a refused login, a site's own question and any other server are left to the web view.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    const WebProxySettings& proxy = static_cast<const Application*>(data)->context().web_proxy;
    if (!webkit_authentication_request_is_for_proxy(request) ||
        webkit_authentication_request_is_retry(request)) {
        return FALSE;
    }
    const char* host = webkit_authentication_request_get_host(request);
    const ProxyLogin* login = proxy_login_for(proxy, host == nullptr ? "" : host,
                                              webkit_authentication_request_get_port(request));
    if (login == nullptr) return FALSE;
    WebKitCredential* credential = webkit_credential_new(
        login->user.c_str(), login->password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    window->app->forget(window);
}

}  // namespace

Application::Application(const AppContext& context, const Dispatcher& dispatcher,
                         const UiQueue& queue)
    : shell::Application(context, dispatcher, queue),
      m_web_context(make_web_context(context.identity)),
      m_icon(load_icon(context.window_icon)) {
    apply_proxy(m_web_context.get(), context.web_proxy);
    register_internal_scheme(m_web_context.get(), *this);
}

void Application::create_window(const WindowSettings& settings,
                                std::function<void(Result<void>)> created) {
    created(make_window(settings));
}

Result<void> Application::make_window(const WindowSettings& settings) {
    const bool taken = std::any_of(m_windows.begin(), m_windows.end(), [&](const auto& window) {
        return window->label == settings.label;
    });
    if (taken) return fail("a window with the label `" + settings.label + "` already exists");

    auto window = std::make_unique<Window>();
    window->app = this;
    window->label = settings.label;

    // Only windows that can be granted something get the bridge; its script still checks the
    // page's origin before it defines anything.
    auto content = adopt(webkit_user_content_manager_new());
    if (context().security.inject_bridge && context().permissions.grants_window(settings.label)) {
        install_bridge(content.get(), *window);
    }
    auto view_settings = adopt(webkit_settings_new());
    if (settings.rendering == Rendering::Software) {
        webkit_settings_set_hardware_acceleration_policy(view_settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    window->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(), "user-content-manager",
        content.get(), "settings", view_settings.get(), nullptr));
    // The application outlives every window.
    g_signal_connect(window->view, "authenticate", G_CALLBACK(on_authenticate), this);

    window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* toplevel = GTK_WINDOW(window->widget);
    gtk_window_set_title(toplevel, settings.title.c_str());
    if (settings.resizable) {
        gtk_window_set_default_size(toplevel, settings.width, settings.height);
    } else {
        // A fixed window takes its size from its content.
        gtk_widget_set_size_request(GTK_WIDGET(window->view), settings.width, settings.height);
        gtk_window_set_resizable(toplevel, FALSE);
    }
    if (settings.centered) gtk_window_set_position(toplevel, GTK_WIN_POS_CENTER);
    if (m_icon) gtk_window_set_icon(toplevel, m_icon.get());
    if (m_application != nullptr) gtk_application_add_window(m_application, toplevel);
    gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(window->view));
    g_signal_connect(window->widget, "destroy", G_CALLBACK(on_destroy), window.get());

    webkit_web_view_load_uri(window->view, settings.url.c_str());
    gtk_widget_show_all(window->widget);
    gtk_window_present(toplevel);
    m_windows.push_back(std::move(window));
    return success();
}

bool Application::present(std::string_view label) {
    for (const auto& window : m_windows) {
        if (window->label == label) {
            gtk_window_present(GTK_WINDOW(window->widget));
            return true;
        }
    }
    return false;
}

void Application::broadcast(const std::string& message) {
    // The origin is checked again inside the page: the web view may have moved on since.
    const std::string script =
        "if (location.protocol + '//' + location.host === '" + std::string(kInternalOrigin) +
        "' && window.__VELMOR_EVENT__) window.__VELMOR_EVENT__(" + message + ");";
    for (const auto& window : m_windows) {
        const RequestSource source = source_of(*window);
        if (!context().permissions.may_listen(source.window, source.origin)) continue;
        webkit_web_view_evaluate_javascript(window->view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

std::optional<RequestSource> Application::source_of(WebKitWebView* view) const {
    for (const auto& window : m_windows) {
        if (window->view == view) return source_of(*window);
    }
    return std::nullopt;
}

RequestSource Application::source_of(const Window& window) const {
    const char* uri = webkit_web_view_get_uri(window.view);
    return {window.label, uri == nullptr ? std::string() : origin_of(uri)};
}

void Application::forget(Window* window) {
    auto* content = webkit_web_view_get_user_content_manager(window->view);
    g_signal_handlers_disconnect_by_data(content, window);
    std::erase_if(m_windows, [&](const auto& entry) { return entry.get() == window; });
    if (m_windows.empty()) gtk_main_quit();
}

}  // namespace velmor::shell::gtk
