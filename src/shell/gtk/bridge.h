#pragma once

#include <webkit2/webkit2.h>

namespace velmor::shell::gtk {

struct Window;

// Gives pages of this window's web view the bridge object `window.__VELMOR__`, with
// invoke(name, args) -> Promise and listen(name, handler), and routes their requests to the
// dispatcher. UI thread.
void install_bridge(WebKitUserContentManager* content, Window& window);

}  // namespace velmor::shell::gtk
