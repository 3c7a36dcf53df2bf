#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

#include "app/launch_options.h"
#include "app/terminal_progress.h"
#include "base/environment.h"
#include "base/process_services.h"
#include "base/server_addresses.h"

namespace velmor::app {

// What the command line asks of the game client in the game directory, without a window.
enum class ClientCommand {
    Verify,  // --verify: compare with the published release, write nothing
    Repair,  // --repair: desktop play without the client's start
};

// Exit statuses of a client command (2, a command line not taken, is the launcher's own).
inline constexpr int kClientDone = 0;          // every file matches; the repair succeeded
inline constexpr int kClientNotDone = 1;       // files differ or are missing, no client, a failure
inline constexpr int kReleaseUnavailable = 3;  // the release could not be fetched or trusted

[[nodiscard]] std::optional<ClientCommand> client_command_of(const LaunchOptions& options);

// Whether a failure text says the release itself could not be had: its manifest not fetched,
// not served or not JSON, its signature not fetched, or refused ("versão recusada: ").
[[nodiscard]] bool is_release_unavailable(std::string_view failure);

// Where a client command writes: what it found and its outcome to `results`; stages, progress
// and failures to `progress`, drawn as `lines` says.
struct CommandStreams {
    std::FILE* results = stdout;
    std::FILE* progress = stderr;
    ProgressLines lines = ProgressLines::Whole;
};

// Runs the command on the game directory the environment names, as the page's desktop play
// finds it, logging its start, what it found and its outcome. Returns the exit status.
[[nodiscard]] int run_client_command(ClientCommand command, const ServerAddresses& server,
                                     const ProcessServices& services,
                                     const EnvironmentLookup& environment,
                                     const CommandStreams& streams);

}  // namespace velmor::app
