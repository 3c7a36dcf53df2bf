#pragma once

// What a test asks of the recording stand-in of the WebView2 runtime
// (EmbeddedBrowserWebView.dll, built from stand_in.cpp). The stand-in is loaded by the launcher's
// own runtime discovery; the test then finds it in its process by name. Every call returns once
// the stand-in did the work on the UI thread, which must be running its message loop.

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velmor::test {

// A window with this title gets no web view from the stand-in: its creation fails with
// E_ACCESSDENIED, as a runtime whose process cannot start would fail it.
inline constexpr wchar_t kWebViewRefusedTitle[] = L"Refused by the stand-in";

class WebView2StandIn {
public:
    // The stand-in loaded in this process; throws when it is not (yet).
    WebView2StandIn() {
        m_module = ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
        if (m_module == nullptr) throw std::runtime_error("the runtime stand-in is not loaded");
    }

    // Everything the launcher did with the runtime so far, one UTF-8 line per call, in order.
    [[nodiscard]] std::vector<std::string> record() const {
        std::vector<std::string> lines;
        call<void (*)(void (*)(const char*, void*), void*)>("stand_in_record")(
            [](const char* line, void* out) {
                static_cast<std::vector<std::string>*>(out)->emplace_back(line);
            },
            &lines);
        return lines;
    }
    // The page shown in web view `view` (0 = the first made) posts a string.
    void post_message(int view, const std::wstring& source, const std::wstring& text) const {
        call<void (*)(int, const wchar_t*, const wchar_t*)>("stand_in_post_message")(
            view, source.c_str(), text.c_str());
    }
    // The page of web view `view` moves to another address (a link followed).
    void navigate(int view, const std::wstring& uri) const {
        call<void (*)(int, const wchar_t*)>("stand_in_navigate")(view, uri.c_str());
    }
    // The page asks for a permission; the state the launcher gave (0 default, 1 allow, 2 deny).
    [[nodiscard]] int request_permission(int view) const {
        return call<int (*)(int)>("stand_in_request_permission")(view);
    }
    // The page asks for a new window; whether the launcher handled it (then none opens).
    [[nodiscard]] bool request_new_window(int view, const std::wstring& uri) const {
        return call<int (*)(int, const wchar_t*)>("stand_in_request_new_window")(view,
                                                                                 uri.c_str()) != 0;
    }

    // A server at `uri` asks web view `view` for a user name and password (for a proxy, `uri` is
    // the proxy server's): "user:password" as the launcher answered, or "(none)".
    [[nodiscard]] std::string ask_login(int view, const std::wstring& uri) const {
        char answer[512] = {};
        call<void (*)(int, const wchar_t*, char*, int)>("stand_in_ask_login")(
            view, uri.c_str(), answer, static_cast<int>(sizeof answer));
        return answer;
    }

private:
    template <class Function>
    Function call(const char* name) const {
        const auto function =
            reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(m_module, name)));
        if (function == nullptr) throw std::runtime_error(std::string("no ") + name);
        return function;
    }

    HMODULE m_module;
};

}  // namespace velmor::test
