/*
 * Gets one planned file into its temporary file by trying ways in a fixed order: a patch against
 * the copy in place, blocks, the full zstd frame, then the plain body. A way that gives nothing
 * passes control to the next, while a value, be it a file or a failure, ends the search. What the
 * host has shown about ranges stays in the shared range host, so one file's answers steer the
 * files after it. Nothing is renamed here: the caller gets a temporary file with its mode set and
 * still has to flush, check and commit it.
 */
#include "update/file_fetcher.h"

#include <algorithm>
#include <string>
#include <variant>

#include "base/make_folders.h"
#include "base/utf8_path.h"
#include "net/reason_phrases.h"
#include "update/blocks/block_update.h"
#include "update/file_modes.h"
#include "update/frame_receiver.h"
#include "update/game_folder.h"
#include "update/parallel_examination.h"
#include "update/verify_local_file.h"

namespace velmor::update {

namespace {

std::string status_text(int status) {
    return std::to_string(status) + " " + net::reason_phrase_or_unknown(status);
}

void write_log(const ProcessServices& services, const std::string& entry) {
    // Without a log the entry is dropped; the transfer goes on the same.
    if (services.log) services.log->write(entry);
}

// What the file's block-level update starts from, when its way is blocks.
std::optional<BlockSource> block_source(const PendingDownload& file,
                                        const ReleaseAddresses& addresses,
                                        const std::filesystem::path& old_copy) {
    // No block way in the plan: receive_blocks then gives nothing too, and the next way is tried.
    if (!file.way.blocks) return std::nullopt;
    const BlockWay& blocks = *file.way.blocks;
    // Stays empty when the file has no full zstd form. When it has one, that form's size goes
    // along, the form being what receive() turns to if the blocks fail.
    std::optional<std::uint64_t> most_fetched;
    if (file.way.forms.zstd) most_fetched = file.way.forms.zstd->size;
    return BlockSource{addresses.file(file.path, file.hash),
                       addresses.block_index(file.path, blocks.index.hash),
                       blocks.index,
                       blocks.block_size,
                       old_copy,
                       ParallelExamination::default_threads(),
                       most_fetched};
}

// The offered patch from exactly the copy at the file's place. The copy is hashed whatever its
// size: the examination stops at a size that differs.
const FilePatch* patch_from_copy(const CompressedForms& forms,
                                 const std::filesystem::path& old_copy) {
    // Asked first, so that a file with no patches doesn't cost a hash of its old copy.
    if (forms.patches.empty()) return nullptr;
    auto digest = local_sha256(old_copy);
    // A failed hash and a hash with no value both mean there is no patch to use, not that the run
    // fails.
    if (!digest || !digest.value()) return nullptr;
    return forms.patch_from(*digest.value());
}

}  // namespace

// The client, server and services are held by reference and must outlive the fetcher. The
// configuration is worked out once, here, and kept inside the callback, so each client the range
// host asks for is built from the same settings.
FileFetcher::FileFetcher(net::HttpClient& client, const ServerAddresses& server,
                         const ProcessServices& services, std::filesystem::path target,
                         ReleaseAddresses addresses)
    : m_client(client),
      m_server(server),
      m_services(services),
      m_target(std::move(target)),
      m_addresses(std::move(addresses)),
      m_ranges(client, [config = net::client_config(server, services)] {
          return net::build_download_client(config);
      }) {}

void FileFetcher::log_entry(const std::string& entry) const {
    write_log(m_services, entry);
}

Result<ReceivedFile> FileFetcher::receive(const PendingDownload& file,
                                          const std::filesystem::path& temporary,
                                          FolderSyncs& new_folders,
                                          const std::function<bool()>& keep_going) {
    const std::string& path = file.path;
    const std::filesystem::path destination = m_target / path_from_utf8(path);

    const auto created = make_folders(destination.parent_path());
    if (!created) return fail("pasta " + path + ": " + created.error());
    // A new folder's entry lives in the folder above it: flush those too, or a crash could lose
    // the folder with the file committed inside it.
    if (created.value()) {
        auto folder = destination.parent_path();
        // One step up for each slash: for "data/maps/a.bin" the file's folder is data/maps under
        // the target, and the two rounds add data and then the target itself. A path without a
        // slash adds nothing.
        for (auto depth = std::count(path.begin(), path.end(), '/'); depth > 0; --depth) {
            folder = folder.parent_path();
            new_folders.add(folder);
        }
    }

    // The copy at the destination is both the patch's reference and the file to be replaced. It is
    // only read here, so it still stands for the block way if the patch fails.
    if (const FilePatch* patch = patch_from_copy(file.way.forms, destination)) {
        if (auto received = receive_frame_way(file, "patch", patch->frame, destination, temporary,
                                              destination, keep_going))
            return std::move(*received);
    }
    if (auto received = receive_blocks(file, temporary, destination, keep_going))
        return std::move(*received);
    // This frame is decoded without a reference, so it also serves when there is no usable old
    // copy.
    if (file.way.forms.zstd) {
        if (auto received = receive_frame_way(file, "zstd", *file.way.forms.zstd, std::nullopt,
                                              temporary, destination, keep_going))
            return std::move(*received);
    }
    // The last way: its failure is the file's failure, and hand_over ends the run with it.
    return receive_whole(file, temporary, destination, keep_going);
}

std::optional<Result<ReceivedFile>> FileFetcher::receive_frame_way(
    const PendingDownload& file, std::string_view way, const FrameObject& frame,
    const std::optional<std::filesystem::path>& reference, const std::filesystem::path& temporary,
    const std::filesystem::path& destination, const std::function<bool()>& keep_going) {
    const std::string prefix = std::string(way) + " " + file.path + ": ";
    // The download's name comes from the game folder alone, not from the file, so two frames must
    // not be received at the same time.
    const FrameRequest request{.url = m_addresses.frame(frame.hash),
                               .frame = frame,
                               .reference = reference,
                               .download = GameFolder(m_target).frame_download()};
    auto received = receive_frame(m_client, request, file, temporary, destination, keep_going);
    // The question is asked again instead of reading the error text. The pipeline's answer stays
    // false once the file before has failed, so a stopped body isn't taken for a failed way and
    // followed by another download.
    if (!received) {
        // The run is ending: the caller reports why, and nothing of this file is left.
        if (!keep_going()) return fail("stopped");
        log_entry(prefix + received.error() + "; baixando de outra forma");
        return std::nullopt;
    }
    // Both numbers are the listed sizes, not a count of this transfer.
    log_entry(prefix + std::to_string(frame.size) + " bytes baixados em vez de " +
              std::to_string(file.size));
    return received;
}

std::optional<Result<ReceivedFile>> FileFetcher::receive_blocks(
    const PendingDownload& file, const std::filesystem::path& temporary,
    const std::filesystem::path& destination, const std::function<bool()>& keep_going) {
    const std::string& path = file.path;
    const auto blocks = block_source(file, m_addresses, destination);
    if (!blocks) return std::nullopt;
    // The host gives no ranges, so no request is spent on finding that out again for this file.
    if (m_ranges.answers() == RangeHost::Answers::None) {
        log_entry("blocos " + path + ": " + m_ranges.why_none() + "; baixando o arquivo inteiro");
        return std::nullopt;
    }
    // Read before the build, which may change what the range host knows. The reason for going one
    // at a time is then logged by the file that began with several, not again by later files that
    // begin without.
    const bool asked_several = m_ranges.answers() == RangeHost::Answers::Several;
    auto built = build_from_blocks(m_ranges, *blocks, file, temporary, destination, keep_going);
    if (asked_several && !m_ranges.why_one_at_a_time().empty()) {
        log_entry("blocos " + path + ": " + m_ranges.why_one_at_a_time() +
                  "; um intervalo por pedido");
    }
    if (!built) {
        // The run is ending: the caller reports why, and nothing of this file is left.
        if (!keep_going()) return fail("stopped");
        log_entry("blocos " + path + ": " + built.error() + "; baixando o arquivo inteiro");
        return std::nullopt;
    }
    // The answer already in hand carries the whole file, so its body is streamed instead of asking
    // again. A failure from here on is final: the zstd form is not tried after it.
    if (auto* whole = std::get_if<WholeBodyAnswer>(&built.value())) {
        log_entry("blocos " + path + ": " + m_ranges.why_none() +
                  "; a resposta é o arquivo inteiro");
        return stream_whole(file, whole->response, temporary, destination, keep_going);
    }
    auto& rebuilt = std::get<BlockBuiltFile>(built.value());
    if (rebuilt.resumed_after) {
        log_entry("blocos " + path + ": " + *rebuilt.resumed_after +
                  "; continuando do que já foi escrito");
    }
    log_entry("blocos " + path + ": " + std::to_string(rebuilt.fetched) + " bytes baixados, " +
              std::to_string(rebuilt.reused) + " reaproveitados da cópia anterior");
    // The destination still holds the old file, since the rename comes later, so its bits can be
    // read now. A failure to set the mode is returned as a value and ends the file without trying
    // another way.
    const mode_t mode = update_mode(path, existing_mode(destination), rebuilt.body.head);
    if (auto moded = rebuilt.output.set_mode(mode); !moded)
        return fail("sync " + path + ": " + moded.error());
    return ReceivedFile{std::move(rebuilt.output), std::move(rebuilt.body)};
}

Result<ReceivedFile> FileFetcher::receive_whole(const PendingDownload& file,
                                                const std::filesystem::path& temporary,
                                                const std::filesystem::path& destination,
                                                const std::function<bool()>& keep_going) {
    const std::string& path = file.path;
    auto response = m_client.get(m_addresses.file(path, file.hash));
    if (!response) return fail("GET " + path + ": " + response.error().display_text());
    const int status = response->status();
    // Judged before stream_whole creates the temporary file, so an answer such as 404 leaves
    // nothing on disk.
    if (status < 200 || status > 299) return fail(path + " HTTP " + status_text(status));
    return stream_whole(file, response.value(), temporary, destination, keep_going);
}

Result<ReceivedFile> FileFetcher::stream_whole(const PendingDownload& file, net::Response& response,
                                               const std::filesystem::path& temporary,
                                               const std::filesystem::path& destination,
                                               const std::function<bool()>& keep_going) {
    const std::string& path = file.path;
    // Private while it is written; its real mode once its content is known.
    auto output = DurableFile::create_named(temporary, destination, 0600);
    if (!output) return fail("criar " + path + ": " + output.error());

    // Written and hashed in one pass; the manifest's size is judged when the file is finished.
    // One byte past it is enough to fail those checks, so a longer body never reaches the disk
    // whole.
    auto body = net::stream_body(response, output.value(), nullptr, file.size + 1, keep_going);
    if (!body) {
        const net::StreamFailure& failure = body.error();
        // Keeps the promise that a stopped body leaves nothing behind.
        if (failure.step == net::StreamFailure::Step::Stopped) output->abandon();
        // A stop also gets the "write " prefix, but that text isn't reported: hand_over puts the
        // earlier file's failure first.
        const char* prefix =
            failure.step == net::StreamFailure::Step::Receive ? "stream " : "write ";
        return fail(prefix + path + ": " + failure.text);
    }
    const mode_t mode = update_mode(path, existing_mode(destination), body->head);
    if (auto moded = output->set_mode(mode); !moded)
        return fail("sync " + path + ": " + moded.error());
    // The digest travels with the file and has not been compared yet: finish_file does that before
    // the rename.
    return ReceivedFile{std::move(output).value(), std::move(body).value()};
}

}  // namespace velmor::update
