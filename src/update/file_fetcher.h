#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "base/durable_file.h"
#include "base/process_services.h"
#include "base/result.h"
#include "base/server_addresses.h"
#include "net/http_client.h"
#include "net/stream_body.h"
#include "update/blocks/advertised_indices.h"
#include "update/blocks/range_host.h"
#include "update/received_file.h"
#include "update/release/object_addresses.h"
#include "update/update_plan.h"

namespace velmor::update {

// Fetches a run's files into their temporary files on one client, so that its connections are
// reused between files, from the addresses the manifest gives, each the way the plan chose. A
// file whose way is blocks is first built from the blocks of the copy at its place and ranges of
// the new one, asked as the host has shown it answers them; any trouble there and it is fetched
// whole.
class FileFetcher {
public:
    FileFetcher(net::HttpClient& client, const ServerAddresses& server,
                const ProcessServices& services, std::filesystem::path target,
                ReleaseAddresses addresses);

    // Fetches `file` into `temporary`, making its folders (the new ones join `new_folders`) and
    // asking `keep_going` between pieces of the body. A body stopped that way leaves nothing
    // behind.
    [[nodiscard]] Result<ReceivedFile> receive(const PendingDownload& file,
                                               const std::filesystem::path& temporary,
                                               FolderSyncs& new_folders,
                                               const std::function<bool()>& keep_going);

private:
    // Nothing when the file is to be fetched whole; the fetched file, or the host's answer to
    // stream as the whole file, when it was built from blocks.
    [[nodiscard]] std::optional<Result<ReceivedFile>> receive_blocks(
        const PendingDownload& file, const std::filesystem::path& temporary,
        const std::filesystem::path& destination, const std::function<bool()>& keep_going);
    // Nothing when the frame's way failed (said in the log) and the next way is to be tried; the
    // received file otherwise, or "stopped".
    [[nodiscard]] std::optional<Result<ReceivedFile>> receive_frame_way(
        const PendingDownload& file, std::string_view way, const FrameObject& frame,
        const std::optional<std::filesystem::path>& reference,
        const std::filesystem::path& temporary, const std::filesystem::path& destination,
        const std::function<bool()>& keep_going);
    [[nodiscard]] Result<ReceivedFile> receive_whole(const PendingDownload& file,
                                                     const std::filesystem::path& temporary,
                                                     const std::filesystem::path& destination,
                                                     const std::function<bool()>& keep_going);
    // The body of `response`, a success answer, as the whole of `file`.
    [[nodiscard]] Result<ReceivedFile> stream_whole(const PendingDownload& file,
                                                    net::Response& response,
                                                    const std::filesystem::path& temporary,
                                                    const std::filesystem::path& destination,
                                                    const std::function<bool()>& keep_going);
    void log_entry(const std::string& entry) const;

    net::HttpClient& m_client;
    const ServerAddresses& m_server;
    const ProcessServices& m_services;
    const std::filesystem::path m_target;
    const ReleaseAddresses m_addresses;
    RangeHost m_ranges;
};

}  // namespace velmor::update
