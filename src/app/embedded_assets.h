#pragma once

#include <span>

#include "shell/embedded_asset.h"

namespace velmor::app {

// The launcher's page files, packed from the page folder at build time.
std::span<const shell::EmbeddedAsset> embedded_assets();

}  // namespace velmor::app
