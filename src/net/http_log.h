#pragma once

#include <string>
#include <string_view>

#include "base/log.h"
#include "net/client_error.h"

namespace velmor::net {

// A URL as the log shows it: without user information, query and fragment, which may carry a
// password or a signed token.
[[nodiscard]] std::string url_for_log(std::string_view url);

// The log's entry for a failure of the HTTP client: its diagnostic text, its URL as above.
[[nodiscard]] std::string failure_entry(const ClientError& error);

}  // namespace velmor::net
