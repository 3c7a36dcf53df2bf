#pragma once

// For the files that drive libcurl (the Linux side): not for callers of the HTTP client.

#include <curl/curl.h>

#include <string>

namespace velmor::net {

// Whom a libcurl handle trusts, as the launcher's HTTP client does: with a CA file, that bundle
// and the system's folder of certificates beside it (Debian's libcurl finds the system store
// through this folder as well as its bundle file, which the CA file replaces, so naming the
// folder keeps the system store trusted); without one, libcurl's own default. `ca_file` must
// outlive the handle's transfers.
inline void set_trust(CURL* handle, const std::string& ca_file) {
    if (ca_file.empty()) return;
    curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, "/etc/ssl/certs");
}

}  // namespace velmor::net
