#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace velmor::diagnose {

// The addresses the system's resolver gives for a TCP connection to `host` at `port`, as
// numeric text, in the resolver's order; fails with the resolver's text. Blocks until the
// resolver answers: the caller bounds it.
[[nodiscard]] Result<std::vector<std::string>> resolve_host(const std::string& host,
                                                            const std::string& port);

// A TCP connection to the numeric `address` at `port`, made within `limit` and closed at once;
// fails with the system's text, or "sem resposta" when the limit passed.
[[nodiscard]] Result<void> connect_tcp(const std::string& address, const std::string& port,
                                       std::chrono::milliseconds limit);

}  // namespace velmor::diagnose
