/*
 * Receives a file as one zstd frame in two stages: the frame goes to a scratch download file, then
 * is decoded into the temporary file. The finished content is compared with the manifest here,
 * before the caller sees it, so that a bad result can still be replaced by another way of
 * fetching.
 */
#include "update/frame_receiver.h"

#include "base/durable_file.h"
#include "base/sha256.h"
#include "net/reason_phrases.h"
#include "net/stream_body.h"
#include "update/file_modes.h"
#include "update/patches/frame_file.h"

namespace velmor::update {

namespace {

// The errors name no file: receive_frame_way puts the way and the path before them in its log
// entry.
Result<void> fetch_frame(net::HttpClient& client, const FrameRequest& request,
                         DurableFile& download, const std::function<bool()>& keep_going) {
    auto response = client.get(request.url);
    if (!response) return fail("GET: " + response.error().display_text());
    const int status = response->status();
    if (status < 200 || status > 299) {
        return fail("HTTP " + std::to_string(status) + " " + net::reason_phrase_or_unknown(status));
    }
    // One byte past the listed size is enough for the frame's check to refuse it.
    auto body =
        net::stream_body(response.value(), download, nullptr, request.frame.size + 1, keep_going);
    if (!body) {
        if (body.error().step == net::StreamFailure::Step::Stopped) return fail("stopped");
        return fail(body.error().text);
    }
    // Closed, so that its bytes are read through a mapping of their own.
    if (auto synced = download.sync(); !synced) return fail("sync: " + synced.error());
    return success();
}

}  // namespace

Result<ReceivedFile> receive_frame(net::HttpClient& client, const FrameRequest& request,
                                   const PendingDownload& file,
                                   const std::filesystem::path& temporary,
                                   const std::filesystem::path& destination,
                                   const std::function<bool()>& keep_going) {
    // The download is given its own name as destination because it is never renamed into place.
    auto created = DurableFile::create_named(request.download, request.download, 0600);
    if (!created) return fail("criar: " + created.error());
    // Must live until the decoding below is over, which opens the frame by its path.
    ScratchFile download(std::move(created).value());
    if (auto fetched = fetch_frame(client, request, download.file(), keep_going); !fetched)
        return fail(fetched.error());
    // The last chance to stop: decoding isn't given keep_going and runs to its end.
    if (!keep_going()) return fail("stopped");

    // Private while it is written; its real mode once its content is known.
    auto output = DurableFile::create_named(temporary, destination, 0600);
    if (!output) return fail("criar: " + output.error());
    auto body = decode_frame_file({request.download, request.frame, request.reference},
                                  output.value(), file.size);
    if (!body) {
        output->abandon();
        return fail(body.error());
    }
    // finish_file makes the same comparison, but a mismatch there ends the run. Caught here, it
    // only sends the caller to the next way. With 5000 bytes listed, a result of 4999 is refused
    // on length alone.
    if (body->length != file.size || to_hex(body->digest) != file.hash) {
        output->abandon();
        return fail("resultado não confere com o manifest");
    }
    const mode_t mode = update_mode(file.path, existing_mode(destination), body->head);
    // Even with the right content, the file is dropped when its mode can't be set, and the next
    // way starts afresh.
    if (auto moded = output->set_mode(mode); !moded) {
        output->abandon();
        return fail("sync: " + moded.error());
    }
    return ReceivedFile{std::move(output).value(), std::move(body).value()};
}

}  // namespace velmor::update
