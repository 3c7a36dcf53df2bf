#include "net/stream_body.h"

#include <optional>

namespace velmor::net {

Result<StreamedBody, StreamFailure> stream_body(Response& response, DurableFile& file,
                                                Progress* bytes) {
    if (bytes != nullptr) bytes->download_started(response.content_length().value_or(0));
    StreamedBody body;
    Sha256 digest;
    std::optional<std::string> write_failure;
    // Pieces go from the connection to the file and the digest without a pause in between.
    auto delivered = response.read_body([&](std::string_view data) {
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
        return true;
    });
    if (!delivered) {
        return fail_with(
            StreamFailure{StreamFailure::Step::Receive, delivered.error().display_text()});
    }
    // Stopped by the sink: a write that failed, or a throw inside it (only for want of memory).
    if (!delivered.value()) {
        return fail_with(
            StreamFailure{StreamFailure::Step::Write, write_failure.value_or("out of memory")});
    }
    body.digest = digest.finish();
    return body;
}

}  // namespace velmor::net
