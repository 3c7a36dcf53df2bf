#include "update/client_file_url.h"

#include "net/update_server.h"
#include "net/whatwg_url.h"

namespace velmor::update {

std::string client_file_url(std::string_view base_url, std::string_view path) {
    // Plain concatenation, then what a URL parser makes of it.
    return net::normalised_url(net::update_server::files_url(base_url, path));
}

}  // namespace velmor::update
