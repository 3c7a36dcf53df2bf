#pragma once

#include <string>

#include "shell/win32/com_ptr.h"
#include "shell/win32/webview2_interfaces.h"

namespace velmor::shell::win32 {

// The options the web-view environment is created with: the application's own scheme, which has
// an authority ("velmor://localhost/index.html"), counts as a secure context, and no page of
// another scheme may request; and the browser arguments given. Everything else keeps the
// runtime's defaults. The object answers for the options and for their later custom-scheme
// interface.
[[nodiscard]] ComPtr<webview2::ICoreWebView2EnvironmentOptions> make_environment_options(
    std::wstring scheme, std::wstring browser_arguments);

}  // namespace velmor::shell::win32
