#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/durable_file.h"
#include "base/progress.h"
#include "base/result.h"
#include "base/sha256.h"
#include "net/http_client.h"

namespace velmor::net {

// What arrived: its length, its SHA-256 and its first bytes (at most kHeadLength), which tell a
// program from data.
struct StreamedBody {
    static constexpr std::size_t kHeadLength = 4;

    std::uint64_t length = 0;
    Sha256Digest digest{};
    std::string head;
};

// Where the body stopped: receiving it (the client's text) or writing it (the system's). Each
// caller puts its own prefix before the text.
struct StreamFailure {
    enum class Step { Receive, Write, Stopped };

    Step step = Step::Receive;
    std::string text;
};

// Writes a response's body into `file` chunk by chunk as the connection delivers it, hashing
// each chunk in the same pass; one chunk in memory at a time. With `bytes` the download's start
// and every written chunk are reported there. With `byte_limit` it stops receiving once that
// many bytes are written: a caller that knows the size passes one more, so a longer body fails
// its checks without filling the disk. With `keep_going`, it is asked after every piece written
// whether to go on; false stops the body (step Stopped). Does not sync the file.
[[nodiscard]] Result<StreamedBody, StreamFailure> stream_body(
    Response& response, DurableFile& file, Progress* bytes,
    std::optional<std::uint64_t> byte_limit = std::nullopt,
    const std::function<bool()>& keep_going = {});

}  // namespace velmor::net
