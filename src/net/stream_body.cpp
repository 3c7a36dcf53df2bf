#include "net/stream_body.h"

#include <algorithm>
#include <optional>

namespace velmor::net {

Result<StreamedBody, StreamFailure> stream_body(Response& response, DurableFile& file,
                                                Progress* bytes,
                                                std::optional<std::uint64_t> byte_limit,
                                                const std::function<bool()>& keep_going) {
    if (bytes != nullptr) bytes->download_started(response.content_length().value_or(0));
    StreamedBody body;
    Sha256 digest;
    std::optional<std::string> write_failure;
    bool limit_reached = false;
    bool stopped = false;
    // Pieces go from the connection to the file and the digest without a pause in between.
    auto delivered = response.read_body([&](std::string_view data) {
        if (byte_limit)
            data = data.substr(0, std::min<std::uint64_t>(data.size(), *byte_limit - body.length));
        if (auto written = file.write(data); !written) {
            write_failure = written.error();
            return false;
        }
        digest.update(data);
        if (body.head.size() < StreamedBody::kHeadLength) {
            body.head.append(data.substr(0, StreamedBody::kHeadLength - body.head.size()));
        }
        body.length += data.size();
        if (bytes != nullptr) bytes->bytes_written(data.size());
        // At the limit the rest is never received: a hostile server need not ever stop sending.
        limit_reached = byte_limit && body.length >= *byte_limit;
        stopped = !limit_reached && keep_going && !keep_going();
        return !limit_reached && !stopped;
    });
    if (!delivered) {
        return fail_with(
            StreamFailure{StreamFailure::Step::Receive, delivered.error().display_text()});
    }
    // Stopped by the sink: the limit, a write that failed, or a throw inside it (only for want
    // of memory).
    if (stopped) return fail_with(StreamFailure{StreamFailure::Step::Stopped, "stopped"});
    if (!delivered.value() && !limit_reached) {
        return fail_with(
            StreamFailure{StreamFailure::Step::Write, write_failure.value_or("out of memory")});
    }
    body.digest = digest.finish();
    return body;
}

}  // namespace velmor::net
