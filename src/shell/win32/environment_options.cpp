#include "shell/win32/environment_options.h"

#include <objbase.h>

#include <cstring>

#include "shell/win32/com_object.h"
#include "shell/win32/webview2_runtime.h"

namespace velmor::shell::win32 {

namespace {

using namespace webview2;

// A copy the receiver frees with CoTaskMemFree, as COM's string getters hand them out.
HRESULT hand_out(const std::wstring& text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *value = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (*value == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*value, text.c_str(), bytes);
    return S_OK;
}

HRESULT hand_out(BOOL flag, BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = flag;
    return S_OK;
}

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
public:
    explicit SchemeRegistration(std::wstring name) : m_name(std::move(name)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* value) override {
        return hand_out(m_name, value);
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
        return hand_out(TRUE, value);
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (count == nullptr || origins == nullptr) return E_POINTER;
        *count = 0;
        *origins = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
        return hand_out(TRUE, value);
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

private:
    std::wstring m_name;
};

class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
public:
    EnvironmentOptions(std::wstring scheme, std::wstring browser_arguments)
        : m_scheme(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(
              new SchemeRegistration(std::move(scheme)))),
          m_browser_arguments(std::move(browser_arguments)) {}

    // What the runtime reads; the launcher sets nothing through the put_ methods.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return hand_out(m_browser_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return hand_out(std::wstring(), value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return hand_out(kOldestRuntimeVersion, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        return hand_out(FALSE, allow);
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        if (count == nullptr || registrations == nullptr) return E_POINTER;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            ::CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (list == nullptr) return E_OUTOFMEMORY;
        list[0] = m_scheme.get();
        list[0]->AddRef();
        *count = 1;
        *registrations = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
        return E_NOTIMPL;
    }

private:
    ComPtr<ICoreWebView2CustomSchemeRegistration> m_scheme;
    std::wstring m_browser_arguments;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring scheme,
                                                                 std::wstring browser_arguments) {
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
        new EnvironmentOptions(std::move(scheme), std::move(browser_arguments)));
}

}  // namespace velmor::shell::win32
