#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/server_addresses.h"
#include "update/game_folder.h"

namespace velmor::diagnose {

// Each step's own time limit. The resolvers of both systems give up on a name server after
// 5 s for one try; a TCP handshake that has not come back in 5 s has lost its first SYN and
// its retry; a TLS handshake is a few round trips, 10 s even over a poor mobile link. The
// manifest, its signature and the players online take the query client's own limit
// (net::kQueryTimeLimit), as the launcher meets them.
inline constexpr std::chrono::milliseconds kResolveLimit{5'000};
inline constexpr std::chrono::milliseconds kConnectLimit{5'000};
inline constexpr std::chrono::milliseconds kTlsLimit{10'000};
// The addresses a connection is tried to, in the resolver's order.
inline constexpr std::size_t kConnectedAddresses = 3;

// The path to the update server, a step at a time, a line each with its verdict in brackets
// ("[ok]", "[falha]", "[recusado]", "[não executado]") and its time limit, and the lines that
// detail it below: the name's resolution (the proxy's name through a proxy), a TCP connection
// to each of the first addresses, the TLS handshake and the chain the server sent, the
// manifest's answer, the signature's verdict by the build's release keys, the players-online
// query. A failed step leaves those that can say nothing more not run, and the others run.
// At most the sum of the steps' limits, and the TLS step's grace (path_check.cpp).
[[nodiscard]] std::vector<std::string> check_path_to_server(const ServerAddresses& server,
                                                            const update::GameFolder& folder,
                                                            const EnvironmentLookup& environment);

}  // namespace velmor::diagnose
