#include "net/stream_body.h"

#include <algorithm>

namespace velmor::net {

Result<StreamedBody, StreamFailure> stream_body(Response& response, DurableFile& file,
                                                Progress* bytes,
                                                std::optional<std::uint64_t> byte_limit) {
    if (bytes != nullptr) bytes->download_started(response.content_length().value_or(0));
    StreamedBody body;
    Sha256 digest;
    // At the limit the rest is never received: a hostile server need not ever stop sending.
    while (!byte_limit || body.length < *byte_limit) {
        auto chunk = response.next_chunk();
        if (!chunk) {
            return fail_with(
                StreamFailure{StreamFailure::Step::Receive, chunk.error().display_text()});
        }
        if (!chunk.value()) break;
        std::string_view data = *chunk.value();
        if (byte_limit)
            data = data.substr(0, std::min<std::uint64_t>(data.size(), *byte_limit - body.length));
        if (auto written = file.write(data); !written) {
            return fail_with(StreamFailure{StreamFailure::Step::Write, written.error()});
        }
        digest.update(data);
        if (body.head.size() < StreamedBody::kHeadLength) {
            body.head.append(data.substr(0, StreamedBody::kHeadLength - body.head.size()));
        }
        body.length += data.size();
        if (bytes != nullptr) bytes->bytes_written(data.size());
    }
    body.digest = digest.finish();
    return body;
}

}  // namespace velmor::net
