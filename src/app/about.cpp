#include "app/about.h"

#include "app/version.h"
#include "net/library_versions.h"

namespace velmor::app {

std::string about_text(std::string_view web_view) {
    return std::string(kProductName) + " " + std::string(kLauncherVersion) + "\n" +
           std::string(web_view) + ", " + net::library_versions();
}

}  // namespace velmor::app
