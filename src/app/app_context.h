#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/embedded_asset.h"
#include "app/permissions.h"
#include "base/result.h"
#include "shell/app_handle.h"

namespace velmor::app {

// The launcher's own origin: page files are served from it by the shell.
inline constexpr std::string_view kInternalScheme = "velmor";
inline constexpr std::string_view kInternalOrigin = "velmor://localhost";

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;  // reverse-domain; also names the per-user data folder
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

// Everything the shell needs before it opens a window, fixed at build time.
struct AppContext {
    Identity identity;
    PackageInfo package;
    std::vector<shell::WindowSettings> windows;  // created when the event loop is ready
    SecuritySettings security;
    Permissions permissions;
    std::span<const EmbeddedAsset> assets;
};

// Assembles the context around an asset table; fails when the table cannot serve the page.
[[nodiscard]] Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets);

}  // namespace velmor::app
