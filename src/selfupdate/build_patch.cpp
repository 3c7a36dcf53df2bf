#include "selfupdate/build_patch.h"

#include "base/utf8_path.h"
#include "selfupdate/build_fetch.h"
#include "update/patches/frame_file.h"

namespace velmor::selfupdate {

namespace {

// The patch whole in its download file, closed, so that its bytes are read through a mapping of
// their own; the answer's connection is done with before the decoding starts.
Result<void> fetch_patch(net::HttpClient& client, const BuildPatch& patch, DurableFile& download) {
    auto response = request_build_file(client, patch.url, patch.what);
    if (!response) return fail(response.error());
    auto body = receive_build_file(response.value(), download, patch.frame.size, patch.what);
    if (!body) return fail(body.error());
    if (auto synced = download.sync(); !synced) {
        return fail("gravar " + utf8_of(patch.download) + ": " + synced.error());
    }
    return success();
}

}  // namespace

Result<net::StreamedBody> receive_build_patch(net::HttpClient& client, const BuildPatch& patch,
                                              DurableFile& output, std::uint64_t size) {
    auto created = DurableFile::create_named(patch.download, patch.download, 0600);
    if (!created) return fail("criar " + utf8_of(patch.download) + ": " + created.error());
    ScratchFile download(std::move(created).value());
    if (auto fetched = fetch_patch(client, patch, download.file()); !fetched) {
        return fail(fetched.error());
    }
    auto decoded =
        update::decode_frame_file({patch.download, patch.frame, patch.reference}, output, size);
    if (!decoded) return fail(patch.what + ": " + decoded.error());
    return std::move(decoded).value();
}

}  // namespace velmor::selfupdate
