/*
 * Builds the text from what libcurl reports at run time, without the parentheses when it names no
 * TLS library.
 */
#include "net/library_versions.h"

#include <curl/curl.h>

namespace velmor::net {

std::string library_versions() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::string text = std::string("libcurl ") + info->version;
    if (info->ssl_version != nullptr) text += std::string(" (") + info->ssl_version + ")";
    return text;
}

}  // namespace velmor::net
