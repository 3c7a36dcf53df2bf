#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/durable_file.h"
#include "base/result.h"
#include "net/http_client.h"
#include "net/stream_body.h"

// Fetching a build, or a patch to one, in two steps, so that nothing is created on disk before
// the server has answered. The failure texts name `what` (a build's version, a patch).
namespace velmor::selfupdate {

// The answer to a GET of `url`, only a 2xx one: "GET <what>: <client text>", else
// "<what> HTTP <status> <reason>".
[[nodiscard]] Result<net::Response> request_build_file(net::HttpClient& client,
                                                       const std::string& url,
                                                       std::string_view what);

// Its body into `file`, hashed in the same pass, at most `size` bytes and one more, so that a
// longer body fails the caller's check without filling the disk. Does not sync the file.
// "<what> stream: <client text>" or "<what> write: <system text>".
[[nodiscard]] Result<net::StreamedBody> receive_build_file(net::Response& response,
                                                           DurableFile& file, std::uint64_t size,
                                                           std::string_view what);

}  // namespace velmor::selfupdate
