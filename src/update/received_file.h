#pragma once

#include "base/durable_file.h"
#include "net/stream_body.h"

namespace velmor::update {

// A file whose body is on the disk under its temporary name, not yet checked: fetched whole,
// built from blocks or decoded from a frame.
struct ReceivedFile {
    DurableFile output;
    net::StreamedBody body;
};

}  // namespace velmor::update
