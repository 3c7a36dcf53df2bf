#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/durable_file.h"
#include "base/result.h"
#include "net/http_client.h"
#include "net/stream_body.h"
#include "update/release/compressed_forms.h"

namespace velmor::selfupdate {

// A patch the launcher record lists from the running build's program to a newer build.
struct BuildPatch {
    std::string url;                  // update_server::launcher_build_patch_path
    update::FrameObject frame;        // its size and SHA-256, from the signed record
    std::filesystem::path download;   // InstallLayout::patch_download()
    std::filesystem::path reference;  // the running build's program, the patch's "from"
    std::string what;                 // names it in the texts: "3.1.0 patch de 3.0.0"
};

// Fetches the patch whole into its download file, then decodes it into `output` (the newer
// program's temporary file) at exactly `size` bytes against the running program, and returns
// what came out as a download's body, for the caller to judge as it judges the whole build. The
// decoding (update::decode_frame_file) checks the frame's size and SHA-256 against the record's
// before a byte is decoded, then its bounds. The download file is gone when this returns; the
// running program is only read. Fails with the texts of request_build_file and
// receive_build_file, "criar <download>: …", "gravar <download>: …", or "<what>: " and those of
// decode_frame_file.
[[nodiscard]] Result<net::StreamedBody> receive_build_patch(net::HttpClient& client,
                                                            const BuildPatch& patch,
                                                            DurableFile& output,
                                                            std::uint64_t size);

}  // namespace velmor::selfupdate
