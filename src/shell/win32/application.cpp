#include "shell/win32/application.h"

#include <shlobj.h>

#include <algorithm>
#include <filesystem>

#include "base/utf8_path.h"
#include "base/windows_text.h"
#include "shell/win32/browser_arguments.h"
#include "shell/win32/com_callback.h"
#include "shell/win32/environment_options.h"
#include "shell/win32/runtime_missing_dialog.h"

namespace velmor::shell::win32 {

namespace {

using namespace webview2;

constexpr wchar_t kProfileFolder[] = L"WebView2";

// One profile for every window, in the launcher's per-user folder, so what sites store lives on
// between launches: %LOCALAPPDATA%\<folder>\WebView2.
Result<std::filesystem::path> profile_folder(const Identity& identity) {
    PWSTR local = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
    if (FAILED(found)) {
        ::CoTaskMemFree(local);
        return fail("no local application data folder: " +
                    windows_error_text(static_cast<unsigned long>(found)));
    }
    std::filesystem::path folder(local);
    ::CoTaskMemFree(local);
    return folder / path_from_utf8(identity.local_folder) / kProfileFolder;
}

}  // namespace

Application::Application(const AppContext& context, const Dispatcher& dispatcher,
                         const UiQueue& queue)
    : shell::Application(context, dispatcher, queue),
      m_windows({
          .resized = [this](HWND window) { window_resized(window); },
          .destroyed = [this](HWND window) { window_destroyed(window); },
      }) {}

void Application::start(std::function<void(Result<void>)> started) {
    auto runtime = WebView2Runtime::find();
    if (!runtime) {
        if (runtime.error() == kRuntimeMissing) show_runtime_missing_dialog(nullptr);
        return started(fail(runtime.error()));
    }
    m_runtime = std::move(runtime).value();
    if (auto loaded = m_runtime->load(); !loaded) return started(fail(loaded.error()));
    auto profile = profile_folder(context().identity);
    if (!profile) return started(fail(profile.error()));

    // The web views' route is the environment's, given as browser arguments.
    const auto options = make_environment_options(to_utf16(kInternalScheme),
                                                  to_utf16(proxy_arguments(context().web_proxy)));
    auto handler = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, started](HRESULT code, ICoreWebView2Environment* environment) {
            environment_created(code, environment, started);
            return S_OK;
        });
    const HRESULT code =
        m_runtime->create_environment(profile.value(), options.get(), handler.get());
    if (FAILED(code)) environment_created(code, nullptr, started);
}

void Application::environment_created(HRESULT code, ICoreWebView2Environment* environment,
                                      const std::function<void(Result<void>)>& started) {
    // The loader's answer when it finds no runtime for this user.
    if (code == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        show_runtime_missing_dialog(nullptr);
        return started(fail(std::string(kRuntimeMissing)));
    }
    if (FAILED(code) || environment == nullptr) {
        return started(
            fail("web-view environment: " +
                 windows_error_text(static_cast<unsigned long>(FAILED(code) ? code : E_POINTER))));
    }
    m_environment = ComPtr<ICoreWebView2Environment>::retain(environment);
    started(success());
}

void Application::create_window(const WindowSettings& settings,
                                std::function<void(Result<void>)> created) {
    if (!m_environment) return created(fail("the web-view environment is not ready"));
    auto window = m_windows.create(settings);
    if (!window) return created(fail(window.error()));
    const HWND made = window.value();
    auto view = std::make_shared<WebView>(*this, settings.label, made);
    m_views.emplace_back(made, view);
    // A window whose web view could not be made goes again: it would stay empty.
    view->create(m_environment.get(), settings,
                 [made, created = std::move(created)](Result<void> outcome) {
                     if (!outcome && ::IsWindow(made)) ::DestroyWindow(made);
                     created(std::move(outcome));
                 });
}

bool Application::present(std::string_view label) {
    if (!m_windows.present(label)) return false;
    if (const auto view = view_of(m_windows.find(label))) view->focus();
    return true;
}

void Application::broadcast(const std::string& message) {
    for (const auto& [window, view] : m_views) {
        if (context().permissions.may_listen(view->label(), view->origin())) view->post(message);
    }
}

std::shared_ptr<WebView> Application::view_of(HWND window) const {
    const auto found = std::find_if(m_views.begin(), m_views.end(),
                                    [&](const auto& entry) { return entry.first == window; });
    return found == m_views.end() ? nullptr : found->second;
}

void Application::window_resized(HWND window) const {
    if (const auto view = view_of(window)) view->fit();
}

void Application::window_destroyed(HWND window) {
    if (const auto view = view_of(window)) view->close();
    std::erase_if(m_views, [&](const auto& entry) { return entry.first == window; });
}

}  // namespace velmor::shell::win32
