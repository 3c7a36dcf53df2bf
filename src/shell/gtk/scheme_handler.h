#pragma once

#include <webkit2/webkit2.h>

namespace velmor::shell::gtk {

class Application;

// Serves the page files from the embedded table on the internal origin, to the web views of
// windows whose internal pages are granted something; any other web view gets an error. UI thread.
void register_internal_scheme(WebKitWebContext* context, Application& app);

}  // namespace velmor::shell::gtk
