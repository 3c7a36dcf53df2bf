/*
 * Runs the two client jobs of the command line, comparing the installed game with the release and
 * repairing it, and turns each outcome into a line of text, a log entry and an exit status.
 * run_client_command looks up the game folder and hands it to verify or repair, which call into
 * play:: and finish through end_with. Outcomes go to the results stream; failures go to the
 * progress stream. A failure's status depends on how its message begins, so the wording of those
 * messages matters here.
 */
#include "app/client_commands.h"

#include <array>
#include <string>

#include "play/client_verification.h"
#include "play/ready_client.h"
#include "update/game_directory.h"

namespace velmor::app {

namespace {

void print(std::FILE* stream, const std::string& line) {
    std::fputs((line + "\n").c_str(), stream);
    // Flushed at each line, so that output sent to a pipe or file appears at once and keeps its
    // order beside the other stream.
    std::fflush(stream);
}

// The log is optional: without one the entry is dropped and the command runs on.
void log(const ProcessServices& services, const std::string& entry) {
    if (services.log) services.log->write(entry);
}

std::string difference_line(const play::DifferingFile& file) {
    return (file.difference == play::FileDifference::Missing ? "falta: " : "difere: ") + file.path;
}

std::string summary_line(const play::ClientVerification& verification) {
    const std::string listed = std::to_string(verification.listed);
    if (verification.differing.empty()) {
        return "versão " + verification.version + ": os " + listed + " arquivos conferem";
    }
    return "versão " + verification.version + ": " + std::to_string(verification.differing.size()) +
           " de " + listed + " arquivos não conferem";
}

int status_of_failure(std::string_view failure) {
    return is_release_unavailable(failure) ? kReleaseUnavailable : kClientNotDone;
}

// The outcome on `stream` and in the log; returns the status.
int end_with(const ProcessServices& services, std::string_view option, std::FILE* stream,
             const std::string& line, int status) {
    print(stream, line);
    log(services, "command line " + std::string(option) + " ended with " + std::to_string(status) +
                      ": " + line);
    return status;
}

int verify(const ServerAddresses& server, const ProcessServices& services,
           const std::filesystem::path& game_folder, const CommandStreams& streams) {
    // The lambda bounds the life of the progress object: it is destroyed before the outcome is
    // printed, which for a failure goes to the same stream.
    auto verification = [&] {
        TerminalProgress progress(streams.progress, streams.lines, services.log);
        return play::verify_client_in(progress, server, services, game_folder);
    }();
    if (!verification) {
        return end_with(services, "--verify", streams.progress,
                        "verificação falhou: " + verification.error(),
                        status_of_failure(verification.error()));
    }
    for (const play::DifferingFile& file : verification->differing) {
        const std::string line = difference_line(file);
        print(streams.results, line);
        log(services, "--verify " + line);
    }
    // A finished comparison that found differences returns 1, as most failures do. The stream
    // tells them apart: this summary goes to results, a failure to progress.
    return end_with(services, "--verify", streams.results, summary_line(verification.value()),
                    verification->differing.empty() ? kClientDone : kClientNotDone);
}

int repair(const ServerAddresses& server, const ProcessServices& services,
           const std::filesystem::path& game_folder, const CommandStreams& streams) {
    // As in verify, the progress object is gone before the outcome line is written.
    auto ready = [&] {
        TerminalProgress progress(streams.progress, streams.lines, services.log);
        return play::ready_client_in(progress, server, services, game_folder);
    }();
    if (!ready) {
        return end_with(services, "--repair", streams.progress, "reparo falhou: " + ready.error(),
                        status_of_failure(ready.error()));
    }
    return end_with(services, "--repair", streams.results,
                    "reparo concluído: versão " + ready->version, kClientDone);
}

}  // namespace

std::optional<ClientCommand> client_command_of(const LaunchOptions& options) {
    if (options.verify) return ClientCommand::Verify;
    if (options.repair) return ClientCommand::Repair;
    return std::nullopt;
}

bool is_release_unavailable(std::string_view failure) {
    // update::ReleaseSource's failures, which the update, the bootstrap and the examination pass
    // on as they are.
    constexpr std::array kPrefixes{
        std::string_view("manifest GET: "),    std::string_view("manifest HTTP: "),
        std::string_view("manifest json: "),   std::string_view("assinatura GET: "),
        std::string_view("versão recusada: "),
    };
    // Only the start of the text counts: "manifest HTTP: 503" matches, "reparo falhou: manifest
    // HTTP: 503" does not. So status_of_failure must be given the error as it came, before a
    // heading is put in front of it.
    for (const std::string_view prefix : kPrefixes) {
        if (failure.starts_with(prefix)) return true;
    }
    return false;
}

int run_client_command(ClientCommand command, const ServerAddresses& server,
                       const ProcessServices& services, const EnvironmentLookup& environment,
                       const CommandStreams& streams) {
    const std::filesystem::path game_folder = update::game_directory(environment);
    const std::string_view option = command == ClientCommand::Verify ? "--verify" : "--repair";
    log(services, "command line " + std::string(option) + " started");
    return command == ClientCommand::Verify ? verify(server, services, game_folder, streams)
                                            : repair(server, services, game_folder, streams);
}

}  // namespace velmor::app
