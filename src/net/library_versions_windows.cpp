#include "net/library_versions.h"

namespace velmor::net {

// WinHTTP and SChannel come with Windows and carry no version of their own; the system's is in
// the About text already through the web view's.
std::string library_versions() {
    return "WinHTTP (SChannel)";
}

}  // namespace velmor::net
