#pragma once

#include <span>

#include "base/environment.h"
#include "base/result.h"
#include "shell/app_context.h"
#include "shell/embedded_asset.h"

namespace velmor::app {

// The launcher's context: its identity, its one window on the launcher page, and the permission
// for that page to call every command of the table and hear the events, its icon, and the proxy
// route its web views share with the HTTP client. Fails when the asset table cannot serve the
// page.
[[nodiscard]] Result<shell::AppContext> build_app_context(
    std::span<const shell::EmbeddedAsset> assets, const EnvironmentLookup& environment);

}  // namespace velmor::app
