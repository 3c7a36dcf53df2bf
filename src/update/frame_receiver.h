#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "net/http_client.h"
#include "update/received_file.h"
#include "update/release/compressed_forms.h"
#include "update/update_plan.h"

namespace velmor::update {

// One zstd frame of a file to receive: where it is served, what the manifest says of it, and for
// a patch the copy at the file's place it was made against.
struct FrameRequest {
    std::string url;
    FrameObject frame;
    std::optional<std::filesystem::path> reference;
    std::filesystem::path download;  // where the frame is kept while it is fetched and decoded
};

// Fetches the frame whole into its download file (at most its listed size), then decodes it into
// `temporary` (update/patches/frame_file.h: its size and SHA-256 first, then its bounds), and
// accepts the result only when its length and SHA-256 are the manifest's: a frame that gives
// other bytes costs only this way, never the file. The download file is gone when this returns,
// and so is the temporary file after any failure, whose text is the reason the caller tries the
// next way ("stopped" when `keep_going` said so).
[[nodiscard]] Result<ReceivedFile> receive_frame(net::HttpClient& client,
                                                 const FrameRequest& request,
                                                 const PendingDownload& file,
                                                 const std::filesystem::path& temporary,
                                                 const std::filesystem::path& destination,
                                                 const std::function<bool()>& keep_going);

}  // namespace velmor::update
