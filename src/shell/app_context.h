#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/web_proxy_settings.h"
#include "base/window_host.h"
#include "shell/embedded_asset.h"
#include "shell/permissions.h"

namespace velmor::shell {

// The application's own origin: the shell serves the page files from it.
inline constexpr std::string_view kInternalScheme = "velmor";
inline constexpr std::string_view kInternalOrigin = "velmor://localhost";

// What each backend does with each setting is said beside it.
struct Identity {
    // The desktop's name of the application on GTK; on Windows the executable's version
    // resources carry it, made from the same build values.
    std::string product_name;
    std::string version;  // for the about text; no backend needs it
    // Reverse-domain. GTK: the application id on the session bus and the web-view profile's
    // folders; Windows: the one-per-session mutex and window class.
    std::string identifier;
    // The per-user folder the launcher shares with its game and its log on Windows
    // (%LOCALAPPDATA%\<it>); the web views keep their profile there too. GTK keeps the profile
    // under the identifier instead, in the XDG folders.
    std::string local_folder;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string description;
    std::vector<std::string> authors;
};

struct SecuritySettings {
    bool inject_bridge = true;
};

// Everything the shell needs before it opens a window, fixed at build time. The composition
// root fills it in.
struct AppContext {
    Identity identity;
    PackageInfo package;  // what the package says of the program; no backend needs it
    std::vector<WindowSettings> windows;  // created when the event loop is ready
    SecuritySettings security;
    Permissions permissions;
    std::span<const EmbeddedAsset> assets;
    // PNG; empty: the desktop's default. GTK sets it on each window; on Windows every window
    // takes the executable's icon resource, made from the same artwork.
    std::span<const unsigned char> window_icon;
    // The route of every web view's requests. GTK: the profile's network proxy settings;
    // Windows: the environment's browser arguments.
    WebProxySettings web_proxy;
};

}  // namespace velmor::shell
