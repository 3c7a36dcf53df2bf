#pragma once

#include <string>

namespace velmor::net {

// The HTTP library and the TLS library it runs on, as loaded: "libcurl 7.88.1 (OpenSSL/3.0.17)".
[[nodiscard]] std::string library_versions();

}  // namespace velmor::net
