/*
 * Turns the update planner's result into a report: the plan's pending downloads become the list of
 * differing files, and nothing is fetched into place here. The folder is opened first and handed
 * to both the release source and the planner. Each pending path is then looked up on disk only to
 * tell a missing file from a changed one.
 */
#include "play/client_verification.h"

#include <system_error>

#include "base/utf8_path.h"
#include "install/installation_status.h"
#include "update/client_update.h"
#include "update/game_folder.h"
#include "update/release_source.h"

namespace velmor::play {

namespace {

// The examination said the copy is not current; whether there is one at all.
FileDifference difference_of(const update::GameFolder& folder, const std::string& path) {
    // A lookup error makes exists return false, so a file that cannot be examined is reported as
    // Missing instead of throwing.
    std::error_code error;
    const bool present = std::filesystem::exists(folder.root() / path_from_utf8(path), error);
    return present ? FileDifference::Changed : FileDifference::Missing;
}

}  // namespace

Result<ClientVerification> verify_client_in(Progress& progress, const ServerAddresses& server,
                                            const ProcessServices& services,
                                            const std::filesystem::path& game_folder) {
    if (!install::client_present(game_folder)) {
        return fail("cliente não instalado em " + utf8_of(game_folder));
    }
    auto folder = update::GameFolder::for_run(game_folder);
    if (!folder) return fail(folder.error());

    progress.stage("verificando arquivos…");
    auto update = update::plan_client_update(
        update::ReleaseSource(server, services, folder.value()), folder.value());
    if (!update) return fail(update.error());

    ClientVerification verification{
        .version = update->plan.version, .listed = update->listed.size(), .differing = {}};
    // With three files listed and one pending, listed is 3 and differing has one entry; a current
    // copy leaves differing empty.
    for (const update::PendingDownload& file : update->plan.pending)
        verification.differing.push_back({file.path, difference_of(folder.value(), file.path)});
    return verification;
}

}  // namespace velmor::play
